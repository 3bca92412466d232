// The sign-in kept in the system keychain, over a session bus of the test's own with a
// wallet service on it: the token round-trips, a bus that stops answering never holds the
// window at sign-in, at start or at sign-out, and a keychain that answers late or never
// does not hold the sign-in; a write that failed yet was carried out is deleted at sign-out.
#include "test_support.h"
#include "private_bus.h"
#include "turn_probe.h"

#include "app/im_app.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "core/app/server_config.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/keychain_thread.h"
#include "core/auth/token_storage.h"
#include "test_server.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <sys/syscall.h>

namespace {

// KWallet's service as QtKeychain speaks to it, one wallet, answered on a thread of its own
// (a job on the UI thread waits for its answers there).
class FakeWallet : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWallet")
public:
    // How a write is answered: at once, after `lateMs`, or held until release() (a service
    // waiting on a window that asks the user for a new keyring's password).
    enum class Writes { AtOnce, Late, Held };
    void setWrites(Writes writes, int lateMs = 0)
    {
        const QMutexLocker lock(&m_mutex);
        m_writes = writes;
        m_lateMs = lateMs;
    }
    // Answers the writes held, from the wallet's thread.
    void release()
    {
        QMetaObject::invokeMethod(this, [this] {
            for (const Held &held : std::exchange(m_held, {}))
                answer(held);
        });
    }
    // Every job fails as a call that timed out, while `planted` is stored all the same (the
    // service, stalled, carried the write out once it resumed).
    void setFailing(bool failing, const QString &entry = {}, const QString &planted = {})
    {
        const QMutexLocker lock(&m_mutex);
        m_failing = failing;
        if (!entry.isEmpty())
            m_entries.insert(entry, planted);
    }
    int removals() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_removals;
    }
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
    int open(const QString &, qlonglong, const QString &)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_failing)
            sendErrorReply(QDBusError::NoReply, QStringLiteral("no reply in time"));
        return 1;
    }
    int entryType(int, const QString &folder, const QString &key, const QString &)
    {
        return has(folder, key) ? 1 : 0; // 1: a password
    }
    QString readPassword(int, const QString &folder, const QString &key, const QString &) { return entry(folder, key); }
    int writePassword(int, const QString &folder, const QString &key, const QString &value, const QString &)
    {
        const Held held{connection(), message(), folder + u'/' + key, value};
        QMutexLocker lock(&m_mutex);
        if (m_writes == Writes::AtOnce) {
            m_entries.insert(held.entry, value);
            return 0;
        }
        setDelayedReply(true);
        if (m_writes == Writes::Late)
            QTimer::singleShot(m_lateMs, this, [this, held] { answer(held); });
        else
            m_held.append(held);
        return 0;
    }
    int removeEntry(int, const QString &folder, const QString &key, const QString &)
    {
        const QMutexLocker lock(&m_mutex);
        m_entries.remove(folder + u'/' + key);
        ++m_removals;
        return 0;
    }

private:
    struct Held {
        QDBusConnection bus;
        QDBusMessage call;
        QString entry;
        QString value;
    };
    void answer(const Held &held)
    {
        {
            const QMutexLocker lock(&m_mutex);
            m_entries.insert(held.entry, held.value);
        }
        held.bus.send(held.call.createReply(0));
    }

    mutable QMutex m_mutex;
    QHash<QString, QString> m_entries;
    Writes m_writes = Writes::AtOnce;
    int m_lateMs = 0;
    int m_removals = 0;
    bool m_failing = false;
    QList<Held> m_held; // on the wallet's thread
};

struct FakeUi : UiBridge {
    QStringList toasts;
    void showToast(const QString &text) override { toasts.append(text); }
};

// The keychain's thread waits in a call to the bus: a blocking D-Bus call waits on a
// condition variable (a futex), where an idle thread waits in its event loop's poll.
bool keychainInACall()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "keychain")
            continue;
        QFile call(tasks.filePath(tid + QStringLiteral("/syscall")));
        return call.open(QIODevice::ReadOnly) && call.readAll().split(' ').first() == QByteArray::number(SYS_futex);
    }
    return false;
}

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

// Ends once every keychain job asked before it has ended: jobs run one at a time in the
// order asked, and a read takes no other job's place.
QCoro::Task<void> keychainSettled(QString service, QString key)
{
    co_await keychainthread::run(keychainthread::Op::Read, std::move(service), std::move(key));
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
    void startWhileTheKeychainHangs();
    void slowKeychainHoldsNoSignIn_data();
    void slowKeychainHoldsNoSignIn();
    void writeReplacesQueuedDelete();
    void failedWriteDeletedAtSignOut();
    void quitLeavesAStuckJob(); // last: the keychain thread ends here

private:
    QString walletToken() const { return m_wallet->entry(m_folder, AuthStore::kTokenKey); }
    bool signIn() { return QCoro::waitFor(AuthService::instance().login(QStringLiteral("alice"), QStringLiteral("pw7"))); }
    void resumeBus() { m_bus.setStopped(false); }

    FakeUi m_ui;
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
    UiBridge::set(&m_ui);
}

void KeychainTest::cleanup()
{
    resumeBus();
    m_wallet->setWrites(FakeWallet::Writes::AtOnce);
    m_wallet->setFailing(false);
    m_wallet->release();
    m_ui.toasts.clear();
    QCoro::waitFor(AuthService::instance().logout());
    // Settled before the next test stops the bus: a wallet that looks right is not enough
    // while a job is on its way (a slow write yet to land, a delete's answer yet to come).
    const auto settled = started(keychainSettled(m_folder, AuthStore::kTokenKey));
    QTRY_VERIFY_WITH_TIMEOUT(*settled, 20000);
    QVERIFY(!m_wallet->has(m_folder, AuthStore::kTokenKey));
    QSettings().clear();
}

void KeychainTest::cleanupTestCase()
{
    UiBridge::set(nullptr);
    m_bus.server.unregisterObject(QStringLiteral("/modules/kwalletd5"));
    m_walletThread.quit();
    m_walletThread.wait();
}

// Written at sign-in, read at the next start, deleted at sign-out; never in the preferences.
void KeychainTest::tokenRoundTrips()
{
    QVERIFY(signIn());
    // The sign-in waits for the write a second at most; a loaded machine takes longer.
    QTRY_COMPARE(walletToken(), QStringLiteral("token-alice-7"));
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
        // The session goes on while the keychain is asked; the token is written once it answers.
        QTRY_VERIFY(signedIn->has_value());
        QVERIFY(**signedIn);
        QVERIFY(!m_wallet->has(m_folder, AuthStore::kTokenKey));
        resumeBus();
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

QCoro::Task<void> noNotifications() { co_return; }

// The program starts with a saved session while the secret service hangs: the window shows
// the sign-in page within two seconds instead of a blank one, and signs in once it answers.
void KeychainTest::startWhileTheKeychainHangs()
{
    QVERIFY(signIn());
    m_bus.setStopped(true);
    qputenv("JIXUN_BASE_URL", m_server.baseUrl().toUtf8());
    auto restoreBridge = qScopeGuard([this] {
        UiBridge::set(&m_ui);
        qunsetenv("JIXUN_BASE_URL");
    });
    StartupHooks hooks = StartupHooks::defaults();
    hooks.instanceName = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/keychain-start");
    hooks.initNotifications = noNotifications;
    Startup startup;
    QElapsedTimer clock;
    clock.start();
    auto *result = new std::optional<Startup::Result>;
    auto running = [](Startup *s, StartupHooks h, std::optional<Startup::Result> *out) -> QCoro::Task<void> {
        *out = co_await s->run({}, h);
    }(&startup, hooks, result);
    const std::unique_ptr<std::optional<Startup::Result>> owned(result);
    const auto page = [&startup] {
        MainWindow *w = startup.window();
        QWidget *current = w ? w->navigator()->currentPage() : nullptr;
        return current ? current->objectName() : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(page() == QLatin1String("ScanLoginPage"), 10000);
    QVERIFY2(clock.elapsed() <= 2000, qPrintable(QStringLiteral("the sign-in page after %1 ms").arg(clock.elapsed())));
    QVERIFY(result->has_value());
    QVERIFY(!startup.root()->isLogin());
    resumeBus();
    QTRY_COMPARE_WITH_TIMEOUT(page(), QStringLiteral("DesktopRootPage"), 20000);
    QVERIFY(startup.root()->isLogin());
    QCOMPARE(AuthStore::instance().token(), QStringLiteral("token-alice-7"));
}

void KeychainTest::slowKeychainHoldsNoSignIn_data()
{
    QTest::addColumn<bool>("qr");
    QTest::addColumn<int>("answerMs"); // -1: not while the test runs
    QTest::newRow("QR, a keychain that never answers") << true << -1;
    QTest::newRow("password, a keychain that never answers") << false << -1;
    QTest::newRow("QR, a keychain that answers after 4 s") << true << 4000;
    QTest::newRow("password, a keychain that answers after 4 s") << false << 4000;
}

// A keychain that answers late or never (a hung service, a window asking the user for a new
// keyring's password): the sign-in goes on within two seconds, and a late answer keeps the
// token for the next start.
void KeychainTest::slowKeychainHoldsNoSignIn()
{
    QFETCH(bool, qr);
    QFETCH(int, answerMs);
    m_wallet->setWrites(answerMs < 0 ? FakeWallet::Writes::Held : FakeWallet::Writes::Late, answerMs);
    QElapsedTimer clock;
    clock.start();
    const auto signedIn =
        started(qr ? AuthService::instance().loginByQr(QStringLiteral("token-alice-7"), Json{{"userId", 7}, {"username", "alice"}})
                   : AuthService::instance().login(QStringLiteral("alice"), QStringLiteral("pw7")));
    QTRY_VERIFY_WITH_TIMEOUT(signedIn->has_value(), 10000);
    QVERIFY(**signedIn);
    QVERIFY2(clock.elapsed() <= 2000, qPrintable(QStringLiteral("signed in after %1 ms").arg(clock.elapsed())));
    QVERIFY(AuthStore::instance().isLogin());
    if (answerMs < 0) {
        QVERIFY(!m_wallet->has(m_folder, AuthStore::kTokenKey));
        QVERIFY(m_ui.toasts.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(walletToken(), QStringLiteral("token-alice-7"), 20000);
    // The next start reads it (after the write's outcome, which tells the user nothing).
    QVERIFY(QCoro::waitFor(AuthService::instance().initAuth()));
    QCOMPARE(AuthStore::instance().token(), QStringLiteral("token-alice-7"));
    QVERIFY(m_ui.toasts.isEmpty());
}

// Signed out while the sign-in's write is still in the keychain's hands, and in again: the
// delete, not started yet, gives way to the new write, so the keychain sees no delete.
void KeychainTest::writeReplacesQueuedDelete()
{
    const int removals = m_wallet->removals();
    m_wallet->setWrites(FakeWallet::Writes::Held);
    QVERIFY(signIn());
    QCoro::waitFor(AuthService::instance().logout());
    m_wallet->setWrites(FakeWallet::Writes::AtOnce);
    QVERIFY(signIn());
    m_wallet->release();
    QTRY_COMPARE(walletToken(), QStringLiteral("token-alice-7"));
    // Everything asked before has ended once the next start has read.
    QVERIFY(QCoro::waitFor(AuthService::instance().initAuth()));
    QCOMPARE(AuthStore::instance().token(), QStringLiteral("token-alice-7"));
    QCOMPARE(m_wallet->removals(), removals);
}

// A write answered with an error gives the keychain up for the run and tells the user once;
// yet the service may have carried it out. The sign-out still deletes the token, and the
// keychain, answering again, keeps the next sign-in.
void KeychainTest::failedWriteDeletedAtSignOut()
{
    const auto &storage = dynamic_cast<KeychainTokenStorage &>(TokenStorage::current());
    m_wallet->setFailing(true, m_folder + u'/' + AuthStore::kTokenKey, QStringLiteral("token-alice-7"));
    QVERIFY(signIn());
    QTRY_VERIFY(storage.unavailable());
    QTRY_COMPARE(m_ui.toasts, QStringList{TokenStorage::notKeptText()});

    m_wallet->setFailing(false);
    QCoro::waitFor(AuthService::instance().logout());
    QTRY_VERIFY(!m_wallet->has(m_folder, AuthStore::kTokenKey));
    QTRY_VERIFY(!storage.unavailable());
    QVERIFY(signIn());
    QTRY_COMPARE(walletToken(), QStringLiteral("token-alice-7"));
    QVERIFY(QCoro::waitFor(AuthService::instance().initAuth()));
    QCOMPARE(AuthStore::instance().token(), QStringLiteral("token-alice-7"));
}

// Quitting while a job waits on a stopped bus: the keychain thread is given a bounded wait,
// then left in its call; the read's awaiter is answered at once (nothing read), and the
// outcome the thread brings later is dropped.
void KeychainTest::quitLeavesAStuckJob()
{
    m_bus.setStopped(true);
    const auto restored = started(AuthService::instance().initAuth());
    QTRY_VERIFY(keychainInACall());
    testsupport::TurnProbe probe;
    QVERIFY(!keychainthread::stop(200));
    QTest::qWait(0);
    QVERIFY2(probe.longestBlockedMs() <= 400,
             qPrintable(QStringLiteral("quit blocked %1 ms").arg(probe.longestBlockedMs())));
    QVERIFY(keychainthread::leftRunning());
    QTRY_VERIFY(restored->has_value());
    QVERIFY(!restored->value());
    QVERIFY(AuthStore::instance().token().isEmpty());
    // The call ends once the bus answers, and the thread with it; its outcome finds no one.
    resumeBus();
    QTRY_VERIFY(!keychainthread::leftRunning());
    QTest::qWait(50);
    QVERIFY(AuthStore::instance().token().isEmpty());
}

JIXUN_TEST_MAIN(KeychainTest)
#include "keychain_test.moc"
