// A burst of received one-to-one messages through the local test server into a signed-in
// client core: messages stored per second, time to the last one, the event loop's longest
// stall (lateness of a 1 ms timer) and resident memory afterwards. Prints; asserts nothing.
#include "bench_support.h"
#include "proc_status.h"
#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/notify/notification_service.h"
#include "core/notify/taskbar_badge_service.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

using benchutil::residentMb;
using benchutil::spin;

constexpr int kMessages = 10000;
// The peers take turns, so each conversation receives 10000 / 50 = 200 messages, and consecutive
// frames belong to different conversations.
constexpr int kConversations = 50;
constexpr qint64 kMe = 7;

// "--link-only": frames end at the link, so that the stall of the link alone shows.
struct CountingSink : ChatFrameSink {
    // Must be set before the first frame arrives, because calling an empty std::function throws.
    std::function<void()> counted;
    QCoro::Task<void> onMessage(Json) override
    {
        counted();
        co_return;
    }
    QCoro::Task<void> onGroupMessage(Json) override { co_return; }
    QCoro::Task<void> onReadBatch(qint64, QStringList) override { co_return; }
    QCoro::Task<void> handleSystemEvent(Json) override { co_return; }
    QCoro::Task<void> handleSystemGlobal(Json) override { co_return; }
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The directory is declared before the application and the server thread, so it is destroyed,
    // and its files removed, only after both are gone.
    benchutil::isolateHome(home);
    benchutil::TimedApp<> app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-chat-store-bench"));
    // Only critical messages have a branch in this pattern, so the text of debug, info and warning
    // output stays out of the printed figures.
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));

    benchutil::ServerThread serverThread;
    if (!benchutil::startAsAlice(serverThread))
        return 1;
    TestServer *server = serverThread.server();
    ChatStore &store = ChatStore::instance();
    std::printf("resident before: %.1f MB\n", residentMb());

    int stored = 0;
    QElapsedTimer clock;
    qint64 lastStoredAt = 0;
    QEventLoop burst;
    // Both ways of counting meet here: the store's append events and the link-only sink. Each call
    // overwrites the time, so the value left at the end belongs to the last message, and it stays
    // 0 if none came.
    const auto count = [&] {
        ++stored;
        lastStoredAt = clock.elapsed();
        // The exact comparison quits the loop on message 10000. If messages go missing it does not
        // match, and the two-minute timer ends the wait instead.
        if (stored == kMessages)
            burst.quit();
    };
    CountingSink linkOnly;
    linkOnly.counted = count;
    if (QCoreApplication::arguments().contains(QStringLiteral("--link-only"))) {
        // The sink is held by pointer, which works because linkOnly is a local of main and lives
        // until main returns.
        FrameSinks::chat = &linkOnly;
        std::printf("link only: frames are counted, not stored\n");
    }
    QObject::connect(&store, &ChatStore::chatEvent, &app, [&](const ChatEvent &e) {
        if (e.type == QLatin1String("append"))
            count();
    });

    // The event loop's stalls: how late a 1 ms timer fires.
    qint64 worstLateMs = 0;
    QElapsedTimer tick;
    QTimer probe;
    // Qt may shift a coarse timer's firing to save wake-ups, and that shift would read as lateness
    // here.
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        // tick holds the time since the previous firing, of which 1 ms is the interval itself: 21
        // ms between two firings count as 20 ms late. A stall is recorded only when the timer
        // fires again after it.
        worstLateMs = std::max(worstLateMs, tick.elapsed() - 1);
        tick.restart();
    });

    // The same probe over an idle second first: what this machine's load alone costs.
    tick.start();
    probe.start();
    spin(1000);
    // The idle figure is kept apart and the maximum cleared, otherwise a hiccup of the idle second
    // could pass for a stall of the burst.
    const qint64 idleLateMs = worstLateMs;
    worstLateMs = 0;

    const qint64 baseTs = QDateTime::currentMSecsSinceEpoch();
    clock.start();
    tick.restart();
    app.restartTiming();
    qint64 pushedAt = 0;
    serverThread.run([server, baseTs, &pushedAt, &clock] {
        for (int i = 0; i < kMessages; ++i) {
            // With i = 0, 49 and 50 the peers are 1000, 1049 and 1000 again.
            const qint64 peer = 1000 + i % kConversations;
            Json data{{"convId", PrivateConvId(kMe, peer)},
                      {"msgId", json::toStd(QString::number(900000000 + i))},
                      {"fromUid", peer},
                      {"toUid", kMe},
                      {"msgType", "text"},
                      {"payload", Json{{"content", json::toStd(QStringLiteral("压测消息 %1").arg(i))}}},
                      {"timestamp", baseTs + i},
                      {"replyTo", nullptr}};
            server->pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", std::move(data)}});
        }
        // This is when the last push call returned, not when the client received or stored
        // anything.
        pushedAt = clock.elapsed();
    });
    QTimer::singleShot(120000, &burst, &QEventLoop::quit);
    burst.exec();
    probe.stop();
    app.timing = false;

    // The rate uses the time of the last stored message, so waiting out the timer does not dilute
    // it: 10000 messages with the last at 800 ms give 12500 per second.
    const double seconds = lastStoredAt / 1000.0;
    std::printf("messages stored: %d of %d across %d conversations\n", stored, kMessages, kConversations);
    std::printf("frames pushed in: %lld ms\n", static_cast<long long>(pushedAt));
    std::printf("time until the last was stored: %lld ms\n", static_cast<long long>(lastStoredAt));
    std::printf("messages stored per second: %.0f (goal >= 10000)\n", seconds > 0 ? stored / seconds : 0.0);
    std::printf("longest event-loop stall (1 ms timer lateness): %lld ms (goal <= 16); idle reference of this run: %lld ms\n",
                static_cast<long long>(worstLateMs), static_cast<long long>(idleLateMs));
    std::printf("longest events on the UI thread during the burst:\n");
    app.printLongest(5);
    std::printf("where the UI thread's time went during the burst:\n");
    app.printTotals(6);
    std::printf("resident right after the burst: %.1f MB\n", residentMb());
    spin(1000);
    std::printf("resident 1 s after the burst: %.1f MB\n", residentMb());
    // One message of 1 MB letters: what its arrival costs the UI thread.
    {
        QEventLoop arrived;
        // The id check keeps a late append from the burst from ending this wait. The lambda refers
        // to a loop that is local to this block, so the connection has to be cut before the block
        // ends.
        const auto done = QObject::connect(&store, &ChatStore::chatEvent, &app, [&arrived](const ChatEvent &e) {
            if (e.type == QLatin1String("append") && e.msgId == QLatin1String("990000001"))
                arrived.quit();
        });
        worstLateMs = 0;
        tick.restart();
        probe.start();
        app.restartTiming();
        serverThread.run([server, baseTs] {
            // 1 << 20 is 1048576 letters, each one byte in UTF-8.
            const QString content(1 << 20, u'a');
            Json data{{"convId", PrivateConvId(kMe, 1000)},
                      {"msgId", "990000001"},
                      {"fromUid", 1000},
                      {"toUid", kMe},
                      {"msgType", "text"},
                      {"payload", Json{{"content", json::toStd(content)}}},
                      {"timestamp", baseTs + kMessages},
                      {"replyTo", nullptr}};
            server->pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", std::move(data)}});
        });
        QTimer::singleShot(30000, &arrived, &QEventLoop::quit);
        arrived.exec();
        // The append event can end the loop before the probe has fired again, so the stall it
        // caused would go unrecorded. These 200 ms let the late firing happen, and also catch work
        // queued by the arrival.
        spin(200);
        probe.stop();
        app.timing = false;
        QObject::disconnect(done);
        std::printf("one message of 1 MB letters arriving: longest stall %lld ms (goal <= 16); longest events:\n",
                    static_cast<long long>(worstLateMs));
        app.printLongest(3);
    }
    std::printf("conversations listed: %lld, unread total: %lld\n", static_cast<long long>(store.conversations().size()),
                static_cast<long long>(store.totalUnread()));
    // Closed while the application and the server thread still exist, since both are destroyed
    // when main returns.
    WSClient::instance().close();
    return 0;
}
