// The sign-in kept in the system keychain, over a session bus of the test's own with a
// wallet service on it: the token round-trips, and a bus that stops answering never holds
// the window at sign-in, at start or at sign-out.
#include "test_support.h"
#include "private_bus.h"
#include "turn_probe.h"

#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/keychain_thread.h"
#include "core/auth/token_storage.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QLibrary>
#include <QMutex>
#include <QSettings>
#include <QThread>

namespace {

// KWallet's service as QtKeychain speaks to it, one wallet, answered on a thread of its own
// (a job on the UI thread waits for its answers there).
class FakeWallet : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWallet")
public:
    QString entry(const QString &folder, const QString &key) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_entries.value(folder + u'/' + key);
    }
    bool has(const QString &folder, const QString &key) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_entries.contains(folder + u'/' + key);
    }

public slots:
    QString networkWallet() { return QStringLiteral("kdewallet"); }
    int open(const QString &, qlonglong, const QString &) { return 1; }
    int entryType(int, const QString &folder, const QString &key, const QString &)
    {
        return has(folder, key) ? 1 : 0; // 1: a password
    }
    QString readPassword(int, const QString &folder, const QString &key, const QString &) { return entry(folder, key); }
    int writePassword(int, const QString &folder, const QString &key, const QString &value, const QString &)
    {
        const QMutexLocker lock(&m_mutex);
        m_entries.insert(folder + u'/' + key, value);
        return 0;
    }
    int removeEntry(int, const QString &folder, const QString &key, const QString &)
    {
        const QMutexLocker lock(&m_mutex);
        m_entries.remove(folder + u'/' + key);
        return 0;
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_entries;
};

// A step's end, seen from the UI thread without waiting on it.
QCoro::Task<void> note(QCoro::Task<bool> step, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await std::move(step);
}
std::shared_ptr<std::optional<bool>> started(QCoro::Task<bool> step)
{
    auto result = std::make_shared<std::optional<bool>>();
    note(std::move(step), result);
    return result;
}
QCoro::Task<void> note(QCoro::Task<void> step, std::shared_ptr<bool> done)
{
    co_await std::move(step);
    *done = true;
}
std::shared_ptr<bool> started(QCoro::Task<void> step)
{
    auto done = std::make_shared<bool>(false);
    note(std::move(step), done);
    return done;
}

} // namespace

class KeychainTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void tokenRoundTrips();
    void stoppedBusHoldsNoTurn_data();
    void stoppedBusHoldsNoTurn();
    void signOutThenSignInKeepOrder();
    void quitLeavesAStuckJob(); // last: the keychain thread ends here

private:
    QString walletToken() const { return m_wallet->entry(m_folder, AuthStore::kTokenKey); }
    bool signIn() { return QCoro::waitFor(AuthService::instance().login(QStringLiteral("alice"), QStringLiteral("pw7"))); }
    void resumeBus() { m_bus.setStopped(false); }

    TestServer m_server;
    testsupport::PrivateBus m_bus;
    FakeWallet *m_wallet = new FakeWallet; // on m_walletThread, deleted there
    QThread m_walletThread;
    const QString m_folder = QCoreApplication::applicationName(); // the keychain entry's service
};

void KeychainTest::initTestCase()
{
    if (m_bus.missing())
        QSKIP("dbus-daemon is not installed");
    if (QLibrary(QStringLiteral("secret-1"), 0).load())
        QSKIP("the keychain goes through libsecret here; the wallet on this bus speaks KWallet's protocol");
    // No desktop named: QtKeychain looks for a wallet on the bus.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                             "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    ServerConfig::baseUrl = m_server.baseUrl();
    ServerConfig::wsUrl = m_server.wsUrl();
    QVERIFY(m_bus.start());
    m_wallet->moveToThread(&m_walletThread);
    connect(&m_walletThread, &QThread::finished, m_wallet, &QObject::deleteLater);
    m_walletThread.start();
    QVERIFY(m_bus.serve(m_wallet, QStringLiteral("/modules/kwalletd5"), QStringLiteral("org.kde.kwalletd5")));
    // The program's session bus, connected while it answers.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void KeychainTest::cleanup()
{
    resumeBus();
    QCoro::waitFor(AuthService::instance().logout());
    QTRY_VERIFY(!m_wallet->has(m_folder, AuthStore::kTokenKey));
    QSettings().clear();
}

void KeychainTest::cleanupTestCase()
{
    m_bus.server.unregisterObject(QStringLiteral("/modules/kwalletd5"));
    m_walletThread.quit();
    m_walletThread.wait();
}

// Written at sign-in, read at the next start, deleted at sign-out; never in the preferences.
void KeychainTest::tokenRoundTrips()
{
    QVERIFY(signIn());
    QCOMPARE(walletToken(), QStringLiteral("token-alice-7"));
    QVERIFY(!dynamic_cast<KeychainTokenStorage &>(TokenStorage::current()).unavailable());

    // The next start reads what the keychain holds.
    QVERIFY(QCoro::waitFor(AuthService::instance().initAuth()));
    QCOMPARE(AuthStore::instance().token(), QStringLiteral("token-alice-7"));
    QVERIFY(!QSettings().allKeys().contains(AuthStore::kTokenKey));

    QCoro::waitFor(AuthService::instance().logout());
    QTRY_VERIFY(!m_wallet->has(m_folder, AuthStore::kTokenKey));
    QVERIFY(!QCoro::waitFor(AuthService::instance().initAuth()));
}

void KeychainTest::stoppedBusHoldsNoTurn_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("sign-in") << "sign-in";
    QTest::newRow("start with a saved token") << "start";
    QTest::newRow("sign-out") << "sign-out";
}

// The bus stops answering while the program runs (a hung daemon): each step goes on, and
// ends once the bus answers again, without a turn of the UI thread held meanwhile.
void KeychainTest::stoppedBusHoldsNoTurn()
{
    QFETCH(QString, step);
    if (step != QLatin1String("sign-in"))
        QVERIFY(signIn());
    m_bus.setStopped(true);
    testsupport::TurnProbe probe;
    if (step == QLatin1String("sign-in")) {
        const auto signedIn = started(AuthService::instance().login(QStringLiteral("alice"), QStringLiteral("pw7")));
        // The session is taken; the keychain is asked.
        QTRY_COMPARE(AuthStore::instance().uid(), 7);
        QTest::qWait(300);
        QVERIFY(!signedIn->has_value()); // stored in the keychain first
        resumeBus();
        QTRY_VERIFY(signedIn->has_value());
        QVERIFY(**signedIn);
        QTRY_COMPARE(walletToken(), QStringLiteral("token-alice-7"));
    } else if (step == QLatin1String("start")) {
        const auto restored = started(AuthService::instance().initAuth());
        QTest::qWait(300);
        QVERIFY(!restored->has_value()); // the token is not known yet
        resumeBus();
        QTRY_VERIFY(restored->has_value());
        QVERIFY(**restored);
        QCOMPARE(AuthStore::instance().token(), QStringLiteral("token-alice-7"));
    } else {
        // The sign-out does not wait for the keychain; the entry goes once the bus answers.
        const auto signedOut = started(AuthService::instance().logout());
        QTRY_VERIFY(*signedOut);
        QVERIFY(!AuthStore::instance().isLogin());
        QTest::qWait(300);
        resumeBus();
        QTRY_VERIFY(!m_wallet->has(m_folder, AuthStore::kTokenKey));
    }
    QVERIFY2(probe.longestMs() <= 100, qPrintable(QStringLiteral("a turn of %1 ms").arg(probe.longestMs())));
    QVERIFY2(probe.longestBlockedMs() <= 100,
             qPrintable(QStringLiteral("a turn blocked %1 ms").arg(probe.longestBlockedMs())));
    QVERIFY(!dynamic_cast<KeychainTokenStorage &>(TokenStorage::current()).unavailable());
}

// Signed out and in again while the bus is stopped: the delete reaches the keychain before
// the new sign-in's write, so the new token stays.
void KeychainTest::signOutThenSignInKeepOrder()
{
    QVERIFY(signIn());
    m_bus.setStopped(true);
    const auto signedOut = started(AuthService::instance().logout());
    QTRY_VERIFY(*signedOut);
    const auto signedIn = started(AuthService::instance().login(QStringLiteral("alice"), QStringLiteral("pw7")));
    QTRY_COMPARE(AuthStore::instance().uid(), 7);
    resumeBus();
    QTRY_VERIFY(signedIn->has_value());
    QVERIFY(**signedIn);
    QTRY_COMPARE(walletToken(), QStringLiteral("token-alice-7"));
    // Nothing still queued takes it away.
    QVERIFY(QCoro::waitFor(AuthService::instance().initAuth()));
    QCOMPARE(walletToken(), QStringLiteral("token-alice-7"));
}

// Quitting while a job waits on a stopped bus: the keychain thread is given a bounded wait,
// then left in its call; the outcome it brings later is dropped.
void KeychainTest::quitLeavesAStuckJob()
{
    m_bus.setStopped(true);
    const auto restored = started(AuthService::instance().initAuth());
    QTest::qWait(500); // the read is in its call to the bus by now
    testsupport::TurnProbe probe;
    QVERIFY(!keychainthread::stop(200));
    QTest::qWait(0);
    QVERIFY2(probe.longestBlockedMs() <= 400,
             qPrintable(QStringLiteral("quit blocked %1 ms").arg(probe.longestBlockedMs())));
    QVERIFY(keychainthread::leftRunning());
    // The call ends once the bus answers, and the thread with it.
    resumeBus();
    QTRY_VERIFY(!keychainthread::leftRunning());
    QTest::qWait(50);
    QVERIFY(!restored->has_value());
}

JIXUN_TEST_MAIN(KeychainTest)
#include "keychain_test.moc"
