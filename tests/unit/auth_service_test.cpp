// The session: sign-in replies, where the token is kept, restore, sign-out and the
// device id.
#include "test_support.h"

#include "core/app/server_config.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/device/device_info.h"
#include "core/ws/ws_client.h"
#include "test_server.h"

#include <QCoro/QCoroTimer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>

namespace {

// Keeps each toast in order, so tests can compare the exact list and notice a text that is
// missing, extra or repeated.
struct FakeUi : UiBridge {
    QStringList toasts;
    void showToast(const QString &text) override { toasts.append(text); }
};

// Borrowed from TokenStorage, which owns the installed vault. Whoever installs another storage
// must point this at the new vault before it is read again.
MemoryTokenStorage *g_vault = nullptr;

// A keychain that refuses every write, after the sign-in stopped waiting for it.
class RefusingStorage : public MemoryTokenStorage
{
public:
    // Counts the writes that have run to their refusal, so a test can wait for that moment.
    int ended = 0;
    QCoro::Task<bool> write(QString, QString) override
    {
        // Not an await on QTimer::timeout: its private-signal argument reaches the awaiter as
        // a null reference.
        co_await QCoro::sleepFor(std::chrono::milliseconds(TokenStorage::kSignInWaitMs + 500));
        // Raised after the sleep, which lasts 500 ms longer than a sign-in waits for the storage.
        ++ended;
        co_return false;
    }
};

// Reads the raw file, so it also finds a value stored under an unexpected key. sync() first writes
// out pending changes. A file that cannot be opened gives an empty array, in which no search
// succeeds.
QByteArray settingsFileBytes()
{
    QSettings s;
    s.sync();
    QFile f(s.fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests share one local server, one in-memory vault and the process-wide session singletons. A
// sign-in or restore is followed through all its effects: session store, preferences, vault,
// database and socket. cleanup() signs out and empties the preferences, so each test starts signed
// out; tests that install or register something of their own undo it themselves.
class AuthServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginReplies_data();
    void loginReplies();
    void loginKeepsTokenOutOfPreferences();
    void restoreWithoutTokenOpensNothing();
    void restoreMovesLegacyToken();
    void logoutClearsEverything();
    void saveKeepsAbsentFields();
    void deviceIdRules();
    void keychainWithoutService();
    void unkeptTokenToldOnce();

private:
    TestServer m_server;
    FakeUi m_ui;
};

void AuthServiceTest::initTestCase()
{
    // loginReplies() parses the body of the logged request, so bodies have to be kept.
    m_server.setLogBodies(true);
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    ServerConfig::baseUrl = m_server.baseUrl();
    ServerConfig::wsUrl = m_server.wsUrl();
    auto vault = std::make_unique<MemoryTokenStorage>();
    // Taken before the move, since install() receives the ownership.
    g_vault = vault.get();
    TokenStorage::install(std::move(vault));
    UiBridge::set(&m_ui);
}

void AuthServiceTest::init()
{
    m_ui.toasts.clear();
    m_server.clearLogs();
}

void AuthServiceTest::cleanup()
{
    // The sign-out comes first, ending the session and closing its database and socket. Clearing
    // the preferences afterwards removes whatever a test wrote there directly.
    QCoro::waitFor(AuthService::instance().logout());
    QSettings().clear();
}

void AuthServiceTest::loginReplies_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the test server's own answer
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("toast");
    QTest::newRow("server accepts") << QByteArray() << 200 << "pw7" << true << QString();
    QTest::newRow("wrong password") << QByteArray() << 200 << "nope" << false << "用户名或密码错误";
    // The user and token may also stand at the top level, without the "data" wrapper.
    QTest::newRow("top-level user and token")
        << QByteArray(R"({"user":{"userId":7,"username":"alice","nickname":"爱丽丝"},"token":"token-alice-7"})") << 200
        << "pw7" << true << QString();
    // Code 200 is not enough: without a token the sign-in fails, and the server's message is
    // shown.
    QTest::newRow("data without token")
        << QByteArray(R"({"code":200,"message":"账号已冻结","data":{"user":{"userId":7}}})") << 200 << "pw7" << false
        << "账号已冻结";
    // A refusal without a usable message fails silently; no toast is made up for it. The next row
    // has the same result for a message that is a number.
    QTest::newRow("no message") << QByteArray(R"({"code":500,"data":null})") << 200 << "pw7" << false << QString();
    QTest::newRow("message not text") << QByteArray(R"({"code":500,"message":5})") << 200 << "pw7" << false << QString();
    QTest::newRow("userId not a number")
        << QByteArray(R"({"code":200,"data":{"user":{"userId":"x"},"token":"t"}})") << 200 << "pw7" << false << QString();
    // The same kind of body that gives a toast with HTTP 200 gives none here: with an error status
    // its message is not shown.
    QTest::newRow("http 500") << QByteArray(R"({"code":500,"message":"服务器错误"})") << 500 << "pw7" << false << QString();
    QTest::newRow("http 204") << QByteArray() << 204 << "pw7" << false << QString();
    QTest::newRow("not json") << QByteArray("<html>") << 200 << "pw7" << false << QString();
}

void AuthServiceTest::loginReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QString, toast);
    // Rows that keep the empty reply and status 200 reach the server's own login handler, where
    // the password decides. The 204 row also has an empty reply, but its status still gets it
    // queued.
    if (!reply.isEmpty() || status != 200)
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/auth/login"), HttpReply::raw(status, reply));
    const bool result = QCoro::waitFor(AuthService::instance().login(QStringLiteral("alice"), password));
    QCOMPARE(result, ok);
    // Exactly one toast or none, so a message shown twice fails too.
    QCOMPARE(m_ui.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
    QCOMPARE(AuthStore::instance().isLogin(), ok);
    QCOMPARE(DBHelper::instance().isOpen(), ok);

    // Checked for refused sign-ins as well, since what is sent does not depend on the reply.
    const auto body = json::parse(m_server.requests().last().body);
    QVERIFY(body.has_value());
    QCOMPARE(json::str(*body, "username"), QStringLiteral("alice"));
    QCOMPARE(json::str(*body, "platform"), QStringLiteral("pc"));
    QCOMPARE(json::str(*body, "deviceId"), DeviceInfo::getDeviceId());
    if (ok) {
        QCOMPARE(AuthStore::instance().uid(), 7);
        // With no database open value_or() gives 0, which cannot equal 7.
        QCOMPARE(DBHelper::instance().dbUid().value_or(0), 7);
        QCOMPARE(AuthStore::instance().platform(), QStringLiteral("pc"));
        // The socket becomes ready on its own after login() has returned, hence the wait.
        QTRY_VERIFY(WSClient::instance().isReady());
    }
}

void AuthServiceTest::loginKeepsTokenOutOfPreferences()
{
    // Created before the sign-in so that it captures everything logged during it.
    testsupport::LogCapture log;
    QVERIFY(QCoro::waitFor(AuthService::instance().login(QStringLiteral("alice"), QStringLiteral("pw7"))));
    QTRY_VERIFY(WSClient::instance().isReady());
    QCOMPARE(g_vault->value(QStringLiteral("token")), QStringLiteral("token-alice-7"));
    QVERIFY(!QSettings().contains(QStringLiteral("token")));
    const QByteArray prefs = settingsFileBytes();
    // The two searches below would pass on an empty array, so the file must have content first.
    QVERIFY(!prefs.isEmpty());
    QVERIFY(!prefs.contains("token-alice-7"));
    QVERIFY(!prefs.contains("pw7"));
    QVERIFY(!log.contains(QStringLiteral("token-alice-7")));
    QVERIFY(!log.contains(QStringLiteral("pw7")));
}

void AuthServiceTest::restoreWithoutTokenOpensNothing()
{
    // A user id without a token, as left by a session whose token is gone.
    QSettings().setValue(QStringLiteral("uid"), 7);
    QVERIFY(!QCoro::waitFor(AuthService::instance().initAuth()));
    QVERIFY(!DBHelper::instance().isOpen());
    QVERIFY(!WSClient::instance().hasChannel());
    // The stored id is still loaded although the restore failed, so a uid alone does not mean
    // signed in.
    QCOMPARE(AuthStore::instance().uid(), 7);
}

void AuthServiceTest::restoreMovesLegacyToken()
{
    {
        // The inner scope destroys this QSettings, which writes its values out before initAuth()
        // looks for them.
        QSettings s;
        s.setValue(QStringLiteral("uid"), 42);
        s.setValue(QStringLiteral("username"), QStringLiteral("bob"));
        s.setValue(QStringLiteral("token"), QStringLiteral("token-bob-42"));
    }
    QVERIFY(QCoro::waitFor(AuthService::instance().initAuth()));
    QVERIFY(!QSettings().contains(QStringLiteral("token")));
    // Looks at the file itself: the token must be gone from disk and not merely from the cached
    // settings.
    QVERIFY(!settingsFileBytes().contains("token-bob-42"));
    QCOMPARE(g_vault->value(QStringLiteral("token")), QStringLiteral("token-bob-42"));
    QCOMPARE(DBHelper::instance().dbUid().value_or(0), 42);
    QTRY_VERIFY(WSClient::instance().isReady());
    // Counted by the server, which shows that the socket was opened for this user and only once.
    QTRY_COMPARE(m_server.socketCount(42), 1);
}

void AuthServiceTest::logoutClearsEverything()
{
    QStringList order;
    // Registered as group, chat, friend but expected to run as chat, friend, group: the slot sets
    // the order, not the registration.
    AuthService::registerStoreClear(AuthService::StoreSlot::Group, [&order]() -> QCoro::Task<void> {
        order.append(QStringLiteral("group"));
        co_return;
    });
    AuthService::registerStoreClear(AuthService::StoreSlot::Chat, [&order]() -> QCoro::Task<void> {
        order.append(QStringLiteral("chat"));
        // Chat runs first, so its failure would keep the other two from running if logout() did
        // not carry on past it.
        throw std::runtime_error("chat store failed");
        // Never reached, but its presence makes the lambda a coroutine. The exception then travels
        // inside the returned task instead of leaving the call directly.
        co_return;
    });
    AuthService::registerStoreClear(AuthService::StoreSlot::Friend, [&order]() -> QCoro::Task<void> {
        order.append(QStringLiteral("friend"));
        co_return;
    });

    QVERIFY(QCoro::waitFor(AuthService::instance().loginByQr(
        QStringLiteral("token-alice-7"), Json{{"userId", 7}, {"username", "alice"}, {"nickname", "爱丽丝"}})));
    QTRY_VERIFY(WSClient::instance().isReady());
    // Gives the client something to send before the sign-out; pendingCount() must be 0 afterwards.
    WSClient::instance().send(Json{{"type", "READ"}});
    // Set up before the sign-out, because closing the socket is what could wrongly schedule a
    // reconnect.
    QSignalSpy scheduled(&WSClient::instance(), &WSClient::reconnectScheduled);

    QCoro::waitFor(AuthService::instance().logout());
    // The callbacks hold a reference to the local list, and cleanup() signs out again after this
    // function has returned. They are removed before the checks, since a failing check returns
    // early.
    for (auto slot : {AuthService::StoreSlot::Chat, AuthService::StoreSlot::Friend, AuthService::StoreSlot::Group})
        AuthService::registerStoreClear(slot, {});

    QCOMPARE(order, (QStringList{QStringLiteral("chat"), QStringLiteral("friend"), QStringLiteral("group")}));
    QVERIFY(!AuthStore::instance().isLogin());
    QCOMPARE(AuthStore::instance().uid(), 0);
    QSettings prefs;
    for (const QString &key : AuthStore::preferenceKeys())
        QVERIFY2(!prefs.contains(key), qPrintable(key));
    QVERIFY(!g_vault->contains(QStringLiteral("token")));
    QVERIFY(!DBHelper::instance().isOpen());
    QVERIFY(WSClient::instance().isStopped());
    QCOMPARE(WSClient::instance().pendingCount(), 0);
    QTRY_COMPARE(m_server.socketCount(7), 0);
    // Leaves time for a delayed reconnect to show itself before the count is checked.
    QTest::qWait(300);
    QCOMPARE(scheduled.size(), 0);
    QVERIFY(!WSClient::instance().hasChannel());
}

void AuthServiceTest::saveKeepsAbsentFields()
{
    AuthStore &store = AuthStore::instance();
    AuthStore::Session s;
    s.uid = 7;
    s.token = QStringLiteral("t1");
    s.username = QStringLiteral("alice");
    s.nickname = QStringLiteral("爱丽丝");
    s.avatar = QStringLiteral("/a.png");
    s.deviceId = QStringLiteral("dev-1");
    QCoro::waitFor(store.save(s));

    // The nickname, avatar and device id are left unset. save() must read that as "not given" and
    // keep the old values, while the token and username are replaced.
    AuthStore::Session later;
    later.uid = 7;
    later.token = QStringLiteral("t2");
    later.username = QStringLiteral("alice2");
    QSignalSpy changed(&store, &AuthStore::changed);
    QCoro::waitFor(store.save(later));
    // The spy was created after the first save, so this counts the second one alone: one signal
    // for the whole session, not one per field.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(store.nickname(), QStringLiteral("爱丽丝"));
    QCOMPARE(store.avatar(), QStringLiteral("/a.png"));
    QCOMPARE(store.deviceId(), QStringLiteral("dev-1"));
    QCOMPARE(store.username(), QStringLiteral("alice2"));
    QCOMPARE(QSettings().value(QStringLiteral("nickname")).toString(), QStringLiteral("爱丽丝"));

    // Reloaded as after a restart.
    QCoro::waitFor(store.load());
    // The token has to return from the vault, the nickname from the preferences.
    QCOMPARE(store.token(), QStringLiteral("t2"));
    QCOMPARE(store.nickname(), QStringLiteral("爱丽丝"));
    QVERIFY(store.isLogin());
}

void AuthServiceTest::deviceIdRules()
{
    const QString path = DeviceInfo::deviceIdFilePath();
    QFile::remove(path);
    QSettings().remove(QStringLiteral("device_id"));
    // The id is cached in the process. Without this reset, getDeviceId() could answer from memory
    // and the test would not reach the file or the preference.
    DeviceInfo::resetCache();

    const QString first = DeviceInfo::getDeviceId();
    // 32 hexadecimal digits and 4 hyphens, so the id is written without braces.
    QCOMPARE(first.size(), 36);
    QCOMPARE(QUuid::fromString(first).version(), QUuid::Random);
    QCOMPARE(DeviceInfo::getDeviceId(), first);
    QVERIFY(QFile::exists(path));

    // Preferences lost, file kept: same id, and the preference is written back.
    QSettings().remove(QStringLiteral("device_id"));
    DeviceInfo::resetCache();
    QCOMPARE(DeviceInfo::getDeviceId(), first);
    QCOMPARE(QSettings().value(QStringLiteral("device_id")).toString(), first);

    // File lost, preference kept: same id.
    QFile::remove(path);
    DeviceInfo::resetCache();
    QCOMPARE(DeviceInfo::getDeviceId(), first);

    // File with spaces around the id: trimmed.
    QSettings().remove(QStringLiteral("device_id"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Not a UUID, yet it is taken as it stands once trimmed: the stored id is not checked for
        // its form.
        f.write("  from-file-id \n");
    }
    DeviceInfo::resetCache();
    QCOMPARE(DeviceInfo::getDeviceId(), QStringLiteral("from-file-id"));

    // Both lost: a new id.
    QFile::remove(path);
    QSettings().remove(QStringLiteral("device_id"));
    DeviceInfo::resetCache();
    const QString fresh = DeviceInfo::getDeviceId();
    // Compared with both earlier ids, so neither may survive in some other place.
    QVERIFY(fresh != first);
    QVERIFY(fresh != QStringLiteral("from-file-id"));
}

void AuthServiceTest::keychainWithoutService()
{
    // The test environment has no session bus: the keychain is missing.
    KeychainTokenStorage keychain(QStringLiteral("jixun-test"));
    testsupport::LogCapture log;
    const bool persisted = QCoro::waitFor(keychain.write(QStringLiteral("token"), QStringLiteral("secret-xyz")));
    // A successful write means a real keychain answered, and the fallback checked below would not
    // be in use.
    if (persisted)
        QSKIP("a keychain service is running here");
    QVERIFY(keychain.unavailable());
    QVERIFY(log.contains(QStringLiteral("密钥环不可用")));
    QVERIFY(!log.contains(QStringLiteral("secret-xyz")));
    // Kept for this run only, never in the preferences.
    QCOMPARE(QCoro::waitFor(keychain.read(QStringLiteral("token"))), QStringLiteral("secret-xyz"));
    QVERIFY(!settingsFileBytes().contains("secret-xyz"));
    QCoro::waitFor(keychain.remove(QStringLiteral("token")));
    // The copy held in memory has to go as well; a missing token reads as an empty string.
    QCOMPARE(QCoro::waitFor(keychain.read(QStringLiteral("token"))), QString());
}

// A token the keychain refuses after the sign-in went on: the user is told once that the
// next start will ask again; a refusal that comes after the sign-out tells nothing.
void AuthServiceTest::unkeptTokenToldOnce()
{
    auto owned = std::make_unique<RefusingStorage>();
    RefusingStorage *refusing = owned.get();
    TokenStorage::install(std::move(owned));
    // Runs on an early return too, and before cleanup(), whose sign-out then finds the ordinary
    // vault and a valid g_vault.
    const auto restore = qScopeGuard([] {
        auto vault = std::make_unique<MemoryTokenStorage>();
        g_vault = vault.get();
        TokenStorage::install(std::move(vault));
    });
    const auto signIn = [] { return QCoro::waitFor(AuthService::instance().login(QStringLiteral("alice"), QStringLiteral("pw7"))); };

    QVERIFY(signIn());
    // The write is still sleeping at this point, so its refusal arrives when nobody is signed in.
    QCoro::waitFor(AuthService::instance().logout());
    QTRY_COMPARE(refusing->ended, 1);
    QVERIFY(m_ui.toasts.isEmpty());

    QVERIFY(signIn());
    QTRY_COMPARE(refusing->ended, 2);
    // This time the session is still open when the refusal arrives, so the text is shown.
    QCOMPARE(m_ui.toasts, QStringList{TokenStorage::notKeptText()});
    QVERIFY(AuthStore::instance().isLogin()); // kept for this run

    QCoro::waitFor(AuthService::instance().logout());
    QVERIFY(signIn());
    QTRY_COMPARE(refusing->ended, 3);
    // The toasts were not cleared in between, so the list still holding one text shows that the
    // third sign-in added no second.
    QCOMPARE(m_ui.toasts, QStringList{TokenStorage::notKeptText()});
}

JIXUN_TEST_MAIN(AuthServiceTest)
#include "auth_service_test.moc"
