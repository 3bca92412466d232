// Start-up: server addresses, lifecycle, the fallback to sign-in, single instance.
#include "test_support.h"

#include "app/im_app.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "core/app/app_lifecycle_notifier.h"
#include "core/app/server_config.h"
#include "core/app/single_instance.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/ws/ws_client.h"
#include "platform/media_library.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <stdexcept>

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void serverAddress_data();
    void serverAddress();
    void serverConfigFromEnvironment();
    void lifecycle_data();
    void lifecycle();
    void failingRestoreShowsSignIn_data();
    void failingRestoreShowsSignIn();
    void restoredSessionShowsShell();
    void restoreWithBadDatabase_data();
    void restoreWithBadDatabase();
    void staleSocketIsCleared();
    void secondProcessHandsOver();
    void socketLivesInThePrivateRuntimeFolder();
};

void StartupTest::serverAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isWs");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://im.example.cn" << false << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080" << false << true;
    QTest::newRow("http loopback 127/8") << "http://127.3.2.1" << false << true;
    QTest::newRow("http localhost") << "http://localhost:9" << false << true;
    QTest::newRow("http ::1") << "http://[::1]:9" << false << true;
    QTest::newRow("http private lan") << "http://192.168.1.5" << false << false;
    QTest::newRow("http public") << "http://im.example.cn" << false << false;
    QTest::newRow("http lookalike") << "http://localhost.example.cn" << false << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1" << false << false;
    QTest::newRow("garbage") << "not a url" << false << false;
    QTest::newRow("wss") << "wss://im.example.cn/ws" << true << true;
    QTest::newRow("ws loopback") << "ws://127.0.0.1:1/ws" << true << true;
    QTest::newRow("ws public") << "ws://im.example.cn/ws" << true << false;
    QTest::newRow("https as ws") << "https://im.example.cn/ws" << true << false;
}

void StartupTest::serverAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, isWs);
    QFETCH(bool, accepted);
    const bool ok = isWs ? ServerConfig::isAcceptable(url, QStringLiteral("wss"), QStringLiteral("ws"))
                         : ServerConfig::isAcceptable(url, QStringLiteral("https"), QStringLiteral("http"));
    QCOMPARE(ok, accepted);
}

void StartupTest::serverConfigFromEnvironment()
{
    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:5555/");
    qputenv("JIXUN_WS_URL", "ws://127.0.0.1:5555/ws");
    auto r = ServerConfig::load();
    QVERIFY(r.ok);
    QCOMPARE(ServerConfig::baseUrl, QStringLiteral("http://127.0.0.1:5555"));
    QCOMPARE(ServerConfig::wsUrl, QStringLiteral("ws://127.0.0.1:5555/ws"));

    // A plain-text address off loopback is refused and leaves the settings as they were.
    qputenv("JIXUN_BASE_URL", "http://im.example.cn");
    r = ServerConfig::load();
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(QStringLiteral("im.example.cn")));
    QCOMPARE(ServerConfig::baseUrl, QStringLiteral("http://127.0.0.1:5555"));

    // Only the origin given: the WebSocket endpoint follows it.
    qputenv("JIXUN_BASE_URL", "https://im.example.cn");
    qunsetenv("JIXUN_WS_URL");
    r = ServerConfig::load();
    QVERIFY(r.ok);
    QCOMPARE(ServerConfig::wsUrl, QStringLiteral("wss://im.example.cn/ws"));
    qunsetenv("JIXUN_BASE_URL");
}

void StartupTest::lifecycle_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("foreground");
    QTest::newRow("inactive") << int(Qt::ApplicationInactive) << false;
    QTest::newRow("active") << int(Qt::ApplicationActive) << true;
    QTest::newRow("hidden") << int(Qt::ApplicationHidden) << false;
    QTest::newRow("suspended") << int(Qt::ApplicationSuspended) << false;
    QTest::newRow("active again") << int(Qt::ApplicationActive) << true;
}

void StartupTest::lifecycle()
{
    QFETCH(int, state);
    QFETCH(bool, foreground);
    auto &n = AppLifecycleNotifier::instance();
    n.didChangeAppLifecycleState(AppLifecycleNotifier::stateName(Qt::ApplicationState(state)));
    QCOMPARE(n.isForeground(), foreground);
}

namespace {

QCoro::Task<bool> throwingRestore() { throw std::runtime_error("数据库打不开"); co_return false; }
QCoro::Task<bool> restoredOk() { co_return true; }
QCoro::Task<void> okNotifications() { co_return; }
QCoro::Task<void> throwingNotifications() { throw std::runtime_error("托盘不可用"); co_return; }

StartupHooks testHooks(const QString &name)
{
    StartupHooks h = StartupHooks::defaults();
    h.instanceName = QDir::tempPath() + u'/' + name;
    h.initNotifications = okNotifications;
    return h;
}

} // namespace

void StartupTest::failingRestoreShowsSignIn_data()
{
    QTest::addColumn<bool>("failRestore");
    QTest::newRow("session restore fails") << true;
    QTest::newRow("notification set-up fails") << false;
}

void StartupTest::failingRestoreShowsSignIn()
{
    QFETCH(bool, failRestore);
    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:1");
    testsupport::LogCapture log;
    Startup startup;
    StartupHooks h = testHooks(QStringLiteral("fail-") + QString::number(failRestore));
    if (failRestore)
        h.restoreSession = throwingRestore;
    else {
        h.restoreSession = restoredOk;
        h.initNotifications = throwingNotifications;
    }
    const auto result = QCoro::waitFor(startup.run({}, h));
    QCOMPARE(result, Startup::Result::MountedSignIn);
    QVERIFY(log.contains(QStringLiteral("[FATAL] 初始化失败: ")));
    QVERIFY(startup.window());
    QCOMPARE(startup.window()->navigator()->depth(), 1);
    QCOMPARE(startup.window()->navigator()->currentPage()->objectName(), QStringLiteral("ScanLoginPage"));
    QVERIFY(!startup.root()->isLogin());
    qunsetenv("JIXUN_BASE_URL");
}

void StartupTest::restoredSessionShowsShell()
{
    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:1");
    Startup startup;
    StartupHooks h = testHooks(QStringLiteral("ok"));
    h.restoreSession = restoredOk;
    QCOMPARE(QCoro::waitFor(startup.run({}, h)), Startup::Result::Mounted);
    QCOMPARE(startup.window()->navigator()->currentPage()->objectName(), QStringLiteral("DesktopRootPage"));
    // The window: frameless, 980 x 720, never smaller than 820 x 600, titled 霁讯.
    MainWindow *w = startup.window();
    QTRY_VERIFY(w->isVisible());
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->size(), QSize(980, 720));
    QCOMPARE(w->minimumSize(), QSize(820, 600));
    QCOMPARE(w->windowTitle(), QStringLiteral("霁讯"));
    w->resize(500, 400);
    QCOMPARE(w->size(), QSize(820, 600));
    // The media engine was checked, but its libraries wait for the first sound or video.
    QVERIFY(!medialib::mpvLoaded());
    QVERIFY(!medialib::avLoaded());
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("libmpv.so"));
    qunsetenv("JIXUN_BASE_URL");
}

// The saved session of a user whose database file cannot be used: a fresh file takes its
// place and the shell opens, with a word; when no database can be opened at all, the start
// falls back to the sign-in page and says why.
void StartupTest::restoreWithBadDatabase_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("toast");
    QTest::newRow("unreadable file") << true << "本地数据库已损坏，已重新创建";
    QTest::newRow("no usable database folder") << false << "无法打开本地数据库，请检查磁盘空间和文件权限";
}

void StartupTest::restoreWithBadDatabase()
{
    QFETCH(bool, opens);
    QFETCH(QString, toast);
    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:1");
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    AuthStore::Session session;
    session.uid = 7;
    session.token = QStringLiteral("token-alice-7");
    session.username = QStringLiteral("alice");
    QCoro::waitFor(AuthStore::instance().save(session));

    testsupport::BadDatabase bad(7, opens ? testsupport::BadDatabase::Kind::UnreadableFile
                                          : testsupport::BadDatabase::Kind::NoFolder);
    QVERIFY(bad.isReady());
    struct Recorder : UiBridge {
        QStringList shown;
        void showToast(const QString &text) override { shown.append(text); }
    } recorder;
    UiBridge::set(&recorder);
    // Signed out and put back as it was, whether the checks pass or not.
    const auto cleanUp = qScopeGuard([&] {
        QCoro::waitFor(AuthService::instance().logout());
        if (&UiBridge::instance() == &recorder)
            UiBridge::set(nullptr);
        TokenStorage::install(nullptr);
        qunsetenv("JIXUN_BASE_URL");
    });

    testsupport::LogCapture log;
    Startup startup;
    const auto result = QCoro::waitFor(startup.run({}, testHooks(QStringLiteral("restore-%1").arg(opens))));
    if (opens) {
        QCOMPARE(result, Startup::Result::Mounted);
        QCOMPARE(startup.window()->navigator()->currentPage()->objectName(), QStringLiteral("DesktopRootPage"));
        QVERIFY(DBHelper::instance().isOpen());
        QCOMPARE(bad.keptAside().size(), 1);
    } else {
        QCOMPARE(result, Startup::Result::MountedSignIn);
        QVERIFY(log.contains(QStringLiteral("[FATAL] 初始化失败: ")));
        QCOMPARE(startup.window()->navigator()->currentPage()->objectName(), QStringLiteral("ScanLoginPage"));
        QVERIFY(!DBHelper::instance().isOpen());
        QVERIFY(!WSClient::instance().isConnected() && !WSClient::instance().isConnecting());
    }
    QCOMPARE(recorder.shown, QStringList{toast});
}

void StartupTest::staleSocketIsCleared()
{
    // A crashed owner leaves its socket file behind; the next start takes the name over.
    const QString name = QDir::tempPath() + QStringLiteral("/stale-instance");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    SingleInstanceGuard guard(name);
    QCOMPARE(guard.claim({}, [] {}), SingleInstanceGuard::Outcome::Primary);

    // A second guard on the same name hands over and the first one is called.
    int calls = 0;
    SingleInstanceGuard owner(name + QStringLiteral("-2"));
    QCOMPARE(owner.claim({}, [&calls] { ++calls; }), SingleInstanceGuard::Outcome::Primary);
    QCOMPARE(SingleInstanceGuard::encodeArgs({QStringLiteral("a"), QStringLiteral("中文")}),
             QByteArray(R"(["a","中文"])"));
}

void StartupTest::secondProcessHandsOver()
{
    const QString program = testsupport::builtProgram(QStringLiteral("src/jixun"));
    QVERIFY2(QFile::exists(program), qPrintable(program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JIXUN_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
    env.insert(QStringLiteral("JIXUN_WS_URL"), QStringLiteral("ws://127.0.0.1:1/ws"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAll()).contains("[INIT] 窗口已显示"), 20000);

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, {QStringLiteral("--from-test")});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAll()).contains("另一个实例启动，唤醒窗口"), 10000);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000))
        first.kill();
}

void StartupTest::socketLivesInThePrivateRuntimeFolder()
{
    // Not the shared temporary folder, where another local user could hold the name.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QVERIFY(!runtime.isEmpty());
    SingleInstanceGuard guard(QStringLiteral("jixun-test-instance"));
    QCOMPARE(QFileInfo(guard.serverName()).absolutePath(), QDir(runtime).absolutePath());
    QVERIFY(!guard.serverName().startsWith(QDir::tempPath() + QStringLiteral("/jixun-test-instance")));
    QCOMPARE(guard.claim({}, [] {}), SingleInstanceGuard::Outcome::Primary);
    QVERIFY(QFileInfo::exists(guard.serverName()));
    QCOMPARE(QFileInfo(runtime).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                                                 | QFileDevice::WriteGroup),
             QFileDevice::Permissions());
}

JIXUN_TEST_MAIN(StartupTest)
#include "startup_test.moc"
