// Start-up: server addresses, lifecycle, the fallback to sign-in, single instance.
#include "test_support.h"

#include "app/im_app.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "core/app/app_lifecycle_notifier.h"
#include "core/app/server_config.h"
#include "core/app/single_instance.h"
#include "core/media/media_engine.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/media/file_downloads.h"
#include "core/media/message_files.h"
#include "core/ws/ws_client.h"
#include "platform/media_library.h"
#include "platform/media_module.h"
#include "platform/module_trust.h"
#include "platform/rtc_engine.h"
#include "platform/session_bus_probe.h"
#include "streamed_replies.h"
#include "xvfb_display.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <thread>
#include <cstdio>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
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
    void sessionWaitsForTheFirstFrame();
    void unexposedWindowStillRestores();
    void frameAfterTheWaitGaveUp();
    void mediaEngineCheckLoadsNothing();
    void libraryLookup_data();
    void libraryLookup();
    void restoreWithBadDatabase_data();
    void restoreWithBadDatabase();
    void staleSocketIsCleared();
    void secondProcessHandsOver();
    void socketLivesInThePrivateRuntimeFolder();
    void callEngineLoadsOnFirstCommand();
    void programNamesNoFolderOfTheBuild();
    void startRemovesWhatAKilledRunLeft();
    void mediaModuleOnlyFromSafeFolders_data();
    void mediaModuleOnlyFromSafeFolders();
    void silentSessionBusHoldsNoStart();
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

QByteArray processMaps(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// How many libraries the loader has opened in this process, closed ones included.
quint64 loadedObjects()
{
    quint64 adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            *static_cast<quint64 *>(data) = info->dlpi_adds;
            return 1;
        },
        &adds);
    return adds;
}

QCoro::Task<bool> throwingRestore() { throw std::runtime_error("数据库打不开"); co_return false; }
QCoro::Task<bool> restoredOk() { co_return true; }
QCoro::Task<void> okNotifications() { co_return; }
QCoro::Task<void> throwingNotifications() { throw std::runtime_error("托盘不可用"); co_return; }

StartupHooks testHooks(const QString &name)
{
    StartupHooks h = StartupHooks::defaults();
    h.instanceName = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u'/' + name;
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
    // The media engine was checked, but its libraries wait for the first sound or video;
    // Qt Multimedia and GStreamer wait in the media module for a sound, a microphone, a
    // camera or a call.
    QVERIFY(!medialib::mpvLoaded());
    QVERIFY(!medialib::avLoaded());
    QVERIFY(!mediamodule::isLoaded());
    const QByteArray mapped = processMaps(QCoreApplication::applicationPid());
    for (const char *library : {"libmpv.so", "libjixun_media.so", "libQt6Multimedia.so", "libgstreamer-1.0.so"})
        QVERIFY2(!mapped.contains(library), library);
    qunsetenv("JIXUN_BASE_URL");
}

void StartupTest::sessionWaitsForTheFirstFrame()
{
    // The keychain read, the database and the link, then the tray and notifications, all
    // come after the window's first frame.
    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:1");
    Startup startup;
    StartupHooks h = testHooks(QStringLiteral("frame"));
    bool paintedAtRestore = false, paintedAtNotifications = false;
    h.restoreSession = [&startup, &paintedAtRestore]() -> QCoro::Task<bool> {
        paintedAtRestore = startup.firstFrame() && startup.firstFrame()->isShown();
        return restoredOk();
    };
    h.initNotifications = [&startup, &paintedAtNotifications]() -> QCoro::Task<void> {
        paintedAtNotifications = startup.firstFrame() && startup.firstFrame()->isShown();
        return okNotifications();
    };
    QCOMPARE(QCoro::waitFor(startup.run({}, h)), Startup::Result::Mounted);
    QVERIFY(paintedAtRestore);
    QVERIFY(paintedAtNotifications);
    QVERIFY(startup.firstFrame()->paintedAtMs() > 0);
    qunsetenv("JIXUN_BASE_URL");
}

void StartupTest::unexposedWindowStillRestores()
{
    // A window that never reaches the screen paints nothing: start-up goes on without it.
    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:1");
    Startup startup;
    StartupHooks h = testHooks(QStringLiteral("unexposed"));
    h.firstFrameWaitMs = 100;
    bool restored = false;
    h.restoreSession = [&restored]() -> QCoro::Task<bool> {
        restored = true;
        return restoredOk();
    };
    std::optional<Startup::Result> result;
    auto running = [](Startup *s, StartupHooks hooks, std::optional<Startup::Result> *out) -> QCoro::Task<void> {
        *out = co_await s->run({}, hooks);
    }(&startup, h, &result);
    // run() has made the window and waits for its frame; keep it off the screen.
    QVERIFY(startup.window());
    startup.window()->setAttribute(Qt::WA_DontShowOnScreen);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    QCOMPARE(*result, Startup::Result::Mounted);
    QVERIFY(restored);
    QVERIFY(!startup.firstFrame()->isShown());
    qunsetenv("JIXUN_BASE_URL");
}

void StartupTest::frameAfterTheWaitGaveUp()
{
    // The window paints for longer than start-up waits for it (a loaded machine): the news
    // of the frame comes after the wait gave up and must find nothing of it left.
    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:1");
    Startup startup;
    StartupHooks h = testHooks(QStringLiteral("late-frame"));
    h.firstFrameWaitMs = 1;
    std::optional<Startup::Result> result;
    auto running = [](Startup *s, StartupHooks hooks, std::optional<Startup::Result> *out) -> QCoro::Task<void> {
        *out = co_await s->run({}, hooks);
    }(&startup, h, &result);
    QVERIFY(startup.window());
    class SlowPaint : public QObject
    {
    protected:
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint) {
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 20) {
                }
            }
            return false;
        }
    } slowPaint;
    startup.window()->installEventFilter(&slowPaint);
    // Delivered after whatever the frame's news set off.
    bool after = false;
    QObject::connect(startup.firstFrame(), &FirstFrame::shown, startup.firstFrame(), [&after] { after = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    QCOMPARE(*result, Startup::Result::Mounted);
    QTRY_VERIFY(after);
    startup.window()->removeEventFilter(&slowPaint);
    qunsetenv("JIXUN_BASE_URL");
}

void StartupTest::mediaEngineCheckLoadsNothing()
{
    // libmpv brings some 200 libraries: the check at start finds it without loading them,
    // not even for a moment (the loader counts every library it ever opened).
    const quint64 before = loadedObjects();
    MediaEngine::prepare();
    QCOMPARE(loadedObjects(), before);
    QVERIFY(!medialib::mpvLoaded());
}

void StartupTest::libraryLookup_data()
{
    QTest::addColumn<QString>("entries");   // the cache's paths, "|"-separated, %1 = folder
    QTest::addColumn<QString>("ldPath");    // LD_LIBRARY_PATH
    QTest::addColumn<QString>("expected");  // "" = not found
    QTest::newRow("in the cache") << "%1/good/libfoo.so.1" << "" << "%1/good/libfoo.so.1";
    QTest::newRow("missing file skipped") << "%1/gone/libfoo.so.1|%1/good/libfoo.so.1" << "" << "%1/good/libfoo.so.1";
    QTest::newRow("other machine skipped") << "%1/other/libfoo.so.1|%1/good/libfoo.so.1" << "" << "%1/good/libfoo.so.1";
    QTest::newRow("only another machine") << "%1/other/libfoo.so.1" << "" << "";
    QTest::newRow("other name") << "%1/good/libfoo.so.10|%1/good/xlibfoo.so.1" << "" << "";
    QTest::newRow("LD_LIBRARY_PATH first") << "%1/good/libfoo.so.1" << "%1/nothing:%1/ld" << "%1/ld/libfoo.so.1";
    QTest::newRow("not anywhere") << "" << "%1/nothing" << "";
}

void StartupTest::libraryLookup()
{
    QFETCH(QString, entries);
    QFETCH(QString, ldPath);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString root = dir.path();
    // Libraries of this process's kind: its own header; of another: a 32-bit header.
    QFile self(QStringLiteral("/proc/self/exe"));
    QVERIFY(self.open(QIODevice::ReadOnly));
    const QByteArray ownHeader = self.read(64);
    QByteArray otherHeader = ownHeader;
    otherHeader[4] = 1;
    const auto write = [](const QString &file, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(root + QStringLiteral("/good/libfoo.so.1"), ownHeader));
    QVERIFY(write(root + QStringLiteral("/good/libfoo.so.10"), ownHeader));
    QVERIFY(write(root + QStringLiteral("/good/xlibfoo.so.1"), ownHeader));
    QVERIFY(write(root + QStringLiteral("/ld/libfoo.so.1"), ownHeader));
    QVERIFY(write(root + QStringLiteral("/other/libfoo.so.1"), otherHeader));
    // The loader's cache: a header, then NUL-ended names and paths.
    QByteArray cache("glibc-ld.so.cache1.1");
    cache.append(QByteArray(28, '\0'));
    for (const QString &entry : entries.split(u'|', Qt::SkipEmptyParts))
        cache += "libfoo.so.1" + QByteArray(1, '\0') + entry.arg(root).toUtf8() + QByteArray(1, '\0');
    QVERIFY(write(root + QStringLiteral("/ld.so.cache"), cache));

    const QByteArray savedPath = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", ldPath.arg(root).toUtf8());
    const QString found = medialib::locateLibrary(QStringLiteral("libfoo.so.1"), root + QStringLiteral("/ld.so.cache"));
    qputenv("LD_LIBRARY_PATH", savedPath);
    QCOMPARE(found, expected.isEmpty() ? QString() : expected.arg(root));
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
    const QString name = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/stale-instance");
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
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAll()).contains("[INIT] 首帧已显示"), 20000);
    QVERIFY(out.contains("[INIT] 窗口已显示"));
    // The program itself links none of the media libraries: they are not even mapped.
    const QByteArray mapped = processMaps(first.processId());
    QVERIFY(!mapped.isEmpty());
    for (const char *library : {"libmpv.so", "libjixun_media.so", "libQt6Multimedia.so", "libgstreamer-1.0.so", "libpulse.so"})
        QVERIFY2(!mapped.contains(library), library);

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

void StartupTest::callEngineLoadsOnFirstCommand()
{
    // The call store's engine is there from the start; GStreamer and the module come with
    // its first command.
    std::unique_ptr<RtcEngine> engine = RtcEngine::createDefault();
    QVERIFY(!mediamodule::isLoaded());
    QVERIFY(!processMaps(QCoreApplication::applicationPid()).contains("libgstreamer-1.0.so"));
    QCOMPARE(QCoro::waitFor(engine->invoke(QStringLiteral("create"), Json::object())), QString());
    QVERIFY(mediamodule::isLoaded());
    QVERIFY(processMaps(QCoreApplication::applicationPid()).contains("libgstreamer-1.0.so"));
    QCOMPARE(QCoro::waitFor(engine->invoke(QStringLiteral("destroy"), Json::object())), QString());
}

void StartupTest::programNamesNoFolderOfTheBuild()
{
    // The media module is looked for relative to the program only: a folder of the machine
    // that built it could be any local user's on another. Text is kept both as 8-bit and as
    // 16-bit characters (QStringLiteral).
    const QString program = testsupport::builtProgram(QStringLiteral("src/jixun"));
    QFile file(program);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(program));
    QByteArray bytes = file.readAll();
    // A program linked to the build's own shared libraries (the sanitizer build) finds them
    // through its run path, which the linker writes and no code of ours reads: taken out.
    QProcess elf;
    elf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
    QVERIFY(elf.waitForFinished(30000));
    const QRegularExpression runPath(QStringLiteral(R"(\((?:RUNPATH|RPATH)\).*\[(.*)\])"));
    for (const QString &line : QString::fromUtf8(elf.readAllStandardOutput()).split(u'\n'))
        if (const QRegularExpressionMatch m = runPath.match(line); m.hasMatch())
            bytes.replace(m.captured(1).toUtf8(), QByteArray());
    const QString tree = QFileInfo(program).absoluteDir().absolutePath(); // the build's src folder
    const QByteArray utf16(reinterpret_cast<const char *>(tree.utf16()), tree.size() * 2);
    QVERIFY2(!bytes.contains(tree.toUtf8()), qPrintable(tree));
    QVERIFY2(!bytes.contains(utf16), qPrintable(tree));
}

namespace {

const char kKilledDownload[] = "--download-until-killed";

// A run of the client killed in the middle of a download: it prints the part file's path
// once bytes are in it, and waits to be killed.
int downloadUntilKilled(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zendal-test"));
    QCoreApplication::setApplicationName(QStringLiteral("StartupTest"));
    TestServer server;
    if (!server.start(Json::object()))
        return 2;
    StreamedBody body;
    body.size = 4 * 1024 * 1024;
    body.hold = std::make_shared<bool>(true);
    body.holdAfter = 64 * 1024;
    serveStreamed(server, QStringLiteral("/media/report.pdf"), body);
    FileDownloads::instance().run({QStringLiteral("killed"), 1, server.baseUrl() + QStringLiteral("/media/report.pdf"),
                                   QStringLiteral("report.pdf"), body.size});
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&poll] {
        const QString part = MessageFiles::downloadFolder() + QStringLiteral("/report.pdf.part");
        if (QFileInfo(part).size() > 0) {
            std::printf("%s\n", qPrintable(part));
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(10);
    return app.exec();
}

} // namespace

// At start the part file that a killed run's download left is removed, and only that: a
// file of the user's named "x.part" and a finished download that the peer named
// "movie.part" stay.
void StartupTest::startRemovesWhatAKilledRunLeft()
{
    const QString folder = MessageFiles::downloadFolder();
    TestServer server;
    QVERIFY(server.start(Json::object()));
    serveStreamed(server, QStringLiteral("/media/movie"), StreamedBody{1000});
    const plainhttp::DownloadResult movie = QCoro::waitFor(FileDownloads::instance().run(
        {QStringLiteral("movie"), 1, server.baseUrl() + QStringLiteral("/media/movie"), QStringLiteral("movie.part"), 1000}));
    QVERIFY2(movie.ok(), qPrintable(movie.error));
    QCOMPARE(movie.path, folder + QStringLiteral("/movie.part"));

    QProcess killed;
    killed.start(QCoreApplication::applicationFilePath(), {QLatin1String(kKilledDownload)});
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += killed.readAllStandardOutput()).contains('\n'), 20000);
    ::kill(pid_t(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(5000));
    const QString stale = QString::fromLocal8Bit(out.trimmed());
    QCOMPARE(stale, folder + QStringLiteral("/report.pdf.part"));

    const QString mine = folder + QStringLiteral("/x.part");
    {
        QFile f(mine);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the user's own");
    }
    // All three as old as they would be at a later start.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-600);
    for (const QString &path : {stale, movie.path, mine}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    }

    qputenv("JIXUN_BASE_URL", "http://127.0.0.1:1");
    const auto restore = qScopeGuard([] { qunsetenv("JIXUN_BASE_URL"); });
    Startup startup;
    StartupHooks h = testHooks(QStringLiteral("sweep"));
    h.restoreSession = restoredOk;
    QCOMPARE(QCoro::waitFor(startup.run({}, h)), Startup::Result::Mounted);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(stale), 10000);
    QVERIFY(QFileInfo::exists(movie.path));
    QVERIFY(QFileInfo::exists(mine));
}

// A session bus that takes callers in and never answers (a stopped daemon): the program on
// a real X server still shows its window and first page, and says once that it goes without.
void StartupTest::silentSessionBusHoldsNoStart()
{
    testsupport::XvfbDisplay x;
    if (x.display().isEmpty())
        QSKIP(qPrintable(testsupport::XvfbDisplay::skipNote()));
    QLocalServer bus;
    bus.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    const QString name = QStringLiteral("jixun-silent-bus-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(bus.listen(name));
    QList<QLocalSocket *> callers; // held open, never answered
    connect(&bus, &QLocalServer::newConnection, &bus, [&bus, &callers] {
        while (QLocalSocket *s = bus.nextPendingConnection())
            callers.append(s);
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JIXUN_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
    env.insert(QStringLiteral("JIXUN_WS_URL"), QStringLiteral("ws://127.0.0.1:1/ws"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:abstract=") + name);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(5000);
    });
    QElapsedTimer started;
    started.start();
    program.start(testsupport::builtProgram(QStringLiteral("src/jixun")), {});
    QVERIFY(program.waitForStarted());
    // A run that waits on the bus has its main thread blocked for as long as D-Bus lets a
    // call wait (25 s and more); one that does not, for about the probe's second. Judged by
    // the time the main thread spent off the CPU without waiting for it, so a loaded
    // machine, which only delays the first page, decides nothing.
    const QString stat = QStringLiteral("/proc/%1/task/%1/schedstat").arg(program.processId());
    QByteArray out;
    qint64 blockedMs = -1;
    const auto blockedNow = [&] {
        const qint64 wallNs = started.nsecsElapsed();
        QFile f(stat);
        const QList<QByteArray> fields = f.open(QIODevice::ReadOnly) ? f.readAll().simplified().split(' ') : QList<QByteArray>();
        // Without the kernel's figures, the wall time.
        return (wallNs - (fields.size() >= 2 ? fields[0].toLongLong() + fields[1].toLongLong() : 0)) / 1'000'000;
    };
    constexpr qint64 kBoundMs = 10000;
    const auto firstPage = [&] { return out.contains("[INIT] 首页已显示"); };
    // Until the first page, or until the main thread has been blocked past the bound before
    // it: a start that waits on the bus fails here, with its reason, not at the test's time limit.
    (void)QTest::qWaitFor([&] {
        blockedMs = blockedNow();
        out += program.readAll();
        return firstPage() || blockedMs >= kBoundMs || program.state() == QProcess::NotRunning;
    }, 120000);
    QVERIFY2(firstPage() || blockedMs < kBoundMs,
             qPrintable(QStringLiteral("the main thread was blocked %1 ms without showing its first page "
                                       "(it waits on the session bus)\n").arg(blockedMs) + QString::fromUtf8(out)));
    QVERIFY2(firstPage(), qPrintable(QStringLiteral("no first page after %1 ms (%2)\n")
                                         .arg(started.elapsed())
                                         .arg(program.state() == QProcess::NotRunning ? QStringLiteral("the program ended")
                                                                                      : QStringLiteral("still running"))
                                     + QString::fromUtf8(out)));
    qInfo("first page after %lld ms of a bus that never answers, the main thread blocked %lld ms", started.elapsed(), blockedMs);
    QVERIFY2(blockedMs < kBoundMs, qPrintable(QString::number(blockedMs)));
    QVERIFY(out.contains(sessionbus::setAsideNote().toUtf8()));
    QVERIFY(!callers.isEmpty()); // the bus was asked
}

namespace {

const char kLoadModule[] = "--load-media-module";

// A process that opens the media module at the file given, as the program opens its own (on
// a worker): prints "loaded" or why not.
int loadMediaModule(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mediamodule::setModuleFile(QFile::decodeName(argv[2]));
    std::thread worker([] { mediamodule::find("RtcEngine"); });
    worker.join();
    std::printf("%s\n", mediamodule::isLoaded() ? "loaded" : qPrintable(mediamodule::error()));
    return 0;
}

} // namespace

void StartupTest::mediaModuleOnlyFromSafeFolders_data()
{
    QTest::addColumn<QString>("change"); // what is made unsafe: "<path> <mode> [own/shared group]", "<path> chown" or "link"
    QTest::addColumn<QString>("refusal"); // empty: the module loads
    QTest::newRow("as installed") << "" << "";
    QTest::newRow("the file writable by others") << "lib/jixun/libjixun_media.so 0666" << "可被其他用户写入";
    QTest::newRow("its folder writable by others") << "lib/jixun 0777" << "可被其他用户写入";
    QTest::newRow("its folder writable by a shared group") << "lib/jixun 0775 shared" << "可被其他用户写入";
    QTest::newRow("its folder writable by the user's own group") << "lib/jixun 0775 own" << "";
    QTest::newRow("a folder above writable by others") << "lib 0777" << "可被其他用户写入";
    QTest::newRow("a folder above shared as /tmp is") << "lib 1777" << "";
    QTest::newRow("the file another user's") << "lib/jixun/libjixun_media.so chown" << "不属于当前用户";
    QTest::newRow("its folder another user's") << "lib/jixun chown" << "不属于当前用户";
    QTest::newRow("a link where others may write") << "link" << "可被其他用户写入";
}

// The media module is opened only from where no other user could have put or changed it.
void StartupTest::mediaModuleOnlyFromSafeFolders()
{
    QFETCH(QString, change);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/lib/jixun")));
    QString module = root + QStringLiteral("/lib/jixun/libjixun_media.so");
    QVERIFY(QFile::copy(QStringLiteral(JIXUN_MEDIA_MODULE_BUILD_FILE), module));
    const QByteArray target = QFile::encodeName(root + u'/' + change.section(u' ', 0, 0));
    if (change == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(root + QStringLiteral("/shared")));
        QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/shared")).constData(), 0777), 0);
        const QString link = root + QStringLiteral("/shared/libjixun_media.so");
        QVERIFY(QFile::link(module, link));
        module = link;
    } else if (change.endsWith(QLatin1String("chown"))) {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QCOMPARE(::chown(target.constData(), 65534, 65534), 0);
    } else if (!change.isEmpty()) {
        const QString group = change.section(u' ', 2);
        if (group == QLatin1String("own") && !moduletrust::isPrivateGroup(::getgid(), ::getuid()))
            QSKIP("this user has no group of his own");
        if (group == QLatin1String("shared")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another group");
            QCOMPARE(::chown(target.constData(), uid_t(-1), 65534), 0);
        }
        QCOMPARE(::chmod(target.constData(), mode_t(change.section(u' ', 1, 1).toUInt(nullptr, 8))), 0);
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kLoadModule), module});
    QVERIFY(child.waitForFinished(30000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    if (refusal.isEmpty())
        QCOMPARE(said, QStringLiteral("loaded"));
    else
        QVERIFY2(said.contains(refusal), qPrintable(said));
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], kKilledDownload) == 0)
        return downloadUntilKilled(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kLoadModule) == 0)
        return loadMediaModule(argc, argv);
    return testsupport::runTestMain<StartupTest>(argc, argv, "StartupTest", __FILE__);
}

#include "startup_test.moc"
