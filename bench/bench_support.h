#pragma once
// What the benchmarks share: a private home, the local test server on a thread of its
// own (so that the client's event loop measures only the client), quiet notifications,
// and a signed-in client with its link ready.
#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/token_storage.h"
#include "core/notify/notification_service.h"
#include "core/notify/taskbar_badge_service.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <map>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace benchutil {

// Prefix and number as one text; written out because GCC 12 at -O3 warns falsely on
// "a" + std::to_string(n).
inline std::string key(const char *prefix, qint64 n)
{
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

// HOME and the XDG folders inside `home`, so nothing touches the real ones.
inline void isolateHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
}

// The application, timing each event the UI thread dispatches while `timing` is on: the
// longest ones in wall time beside the thread's CPU time over the same span. Much less CPU
// than wall time means the thread was waiting (preempted by a loaded machine, or blocked),
// not working. Every receiver is named by its class; a posted call by the class of its
// context object.
template <class Base = QCoreApplication>
class TimedApp : public Base
{
public:
    struct Event
    {
        double wallMs = 0, cpuMs = 0, startMs = 0;
        QByteArray what;
    };
    using Base::Base;
    bool timing = false;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timing || m_depth > 0 || QThread::currentThread() != this->thread())
            return Base::notify(receiver, event);
        // The receiver may be gone after its event (a deferred delete): named before.
        const QMetaObject *meta = receiver->metaObject();
        const int type = int(event->type());
        const double wall0 = now(CLOCK_MONOTONIC), cpu0 = now(CLOCK_THREAD_CPUTIME_ID);
        ++m_depth;
        const bool handled = Base::notify(receiver, event);
        --m_depth;
        Event e{now(CLOCK_MONOTONIC) - wall0, now(CLOCK_THREAD_CPUTIME_ID) - cpu0, wall0, {}};
        Total &total = m_totals[QByteArray(meta->className()) + " event " + QByteArray::number(type)];
        total.wallMs += e.wallMs;
        total.cpuMs += e.cpuMs;
        ++total.count;
        if (m_longest.size() < kKept || e.wallMs > m_longest.back().wallMs) {
            e.what = QByteArray(meta->className()) + " event " + QByteArray::number(type);
            m_longest.push_back(std::move(e));
            std::sort(m_longest.begin(), m_longest.end(), [](const Event &a, const Event &b) { return a.wallMs > b.wallMs; });
            if (m_longest.size() > kKept)
                m_longest.pop_back();
        }
        return handled;
    }
    void restartTiming()
    {
        m_longest.clear();
        m_totals.clear();
        timing = true;
    }
    // The longest event since restartTiming(), in ms of wall time (0 for none).
    double longestMs() const { return m_longest.empty() ? 0.0 : m_longest.front().wallMs; }
    void printLongest(int n) const
    {
        for (int i = 0; i < n && i < int(m_longest.size()); ++i)
            std::printf("  %6.1f ms wall, %6.1f ms CPU  %s (at %.3f s)\n", m_longest[size_t(i)].wallMs,
                        m_longest[size_t(i)].cpuMs, m_longest[size_t(i)].what.constData(),
                        m_longest[size_t(i)].startMs / 1000.0);
    }
    // Where the UI thread's time went: the n receivers/event types that took the most.
    void printTotals(int n) const
    {
        std::vector<std::pair<QByteArray, Total>> rows(m_totals.begin(), m_totals.end());
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.second.wallMs > b.second.wallMs; });
        double wall = 0;
        for (const auto &r : rows)
            wall += r.second.wallMs;
        std::printf("  %8.1f ms wall in all events\n", wall);
        for (int i = 0; i < n && i < int(rows.size()); ++i)
            std::printf("  %8.1f ms wall, %8.1f ms CPU, %6d×  %s\n", rows[size_t(i)].second.wallMs,
                        rows[size_t(i)].second.cpuMs, rows[size_t(i)].second.count, rows[size_t(i)].first.constData());
    }
    static double now(clockid_t clock)
    {
        timespec ts{};
        clock_gettime(clock, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }

private:
    static constexpr size_t kKept = 8;
    int m_depth = 0;
    std::vector<Event> m_longest;
    struct Total
    {
        double wallMs = 0, cpuMs = 0;
        int count = 0;
    };
    std::map<QByteArray, Total> m_totals;
};

inline void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct QuietNotifications : NotificationService {
    void notify(const QString &, const QString &, const QString &, bool) override {}
    void playForegroundSound() override {}
};

struct QuietBadge : TaskbarBadgeService {
    QCoro::Task<void> setMode(BadgeColorMode mode) override
    {
        m_mode = mode;
        co_return;
    }
};

// The test server on its own thread; `run` executes on that thread.
class ServerThread
{
public:
    ~ServerThread()
    {
        run([this] { delete m_server; }, true);
        m_thread.quit();
        m_thread.wait();
    }
    // False when the server did not start.
    bool start(const Json &fixture)
    {
        m_thread.start();
        m_side.moveToThread(&m_thread);
        run([this, &fixture] {
            m_server = new TestServer();
            m_server->start(fixture);
        }, true);
        if (!m_server || !m_server->port())
            return false;
        ServerConfig::baseUrl = m_server->baseUrl();
        ServerConfig::wsUrl = m_server->wsUrl();
        return true;
    }
    template <class F> void run(F &&f, bool wait = false)
    {
        QMetaObject::invokeMethod(&m_side, std::forward<F>(f), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }
    TestServer *server() const { return m_server; }

private:
    QThread m_thread;
    QObject m_side;
    TestServer *m_server = nullptr;
};

// Quiet services, then a QR sign-in as `uid` with `token`; false unless the link is ready.
inline bool signIn(qint64 uid, const QString &token, const Json &user)
{
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    static QuietNotifications notifications;
    static QuietBadge badge;
    NotificationService::setInstance(&notifications);
    TaskbarBadgeService::setInstance(&badge);
    const bool signedIn = QCoro::waitFor(AuthService::instance().loginByQr(token, user));
    QElapsedTimer ready;
    ready.start();
    while (signedIn && !WSClient::instance().isReady() && ready.elapsed() < 10000)
        spin(10);
    if (!WSClient::instance().isReady()) {
        std::printf("the link did not become ready (uid %lld)\n", static_cast<long long>(uid));
        return false;
    }
    return true;
}

// The test server of the minimal fixture on its own thread, the chat store installed and
// alice (7) signed in with her conversations loaded; false (said why) when a step fails.
inline bool startAsAlice(ServerThread &server)
{
    if (!server.start(loadFixture(QStringLiteral(JIXUN_FIXTURE_DIR "/minimal.json")))) {
        std::printf("test server did not start\n");
        return false;
    }
    ChatStore::install();
    if (!signIn(7, QStringLiteral("token-alice-7"), Json{{"userId", 7}, {"username", "alice"}, {"nickname", "爱丽丝"}}))
        return false;
    QCoro::waitFor(ChatStore::instance().loadLocalCache());
    return true;
}

} // namespace benchutil
