// A burst of received messages while the disk is full, beside the same burst with room:
// the UI thread's longest turn (CPU time) while frames arrive, how long after room comes
// back every message is stored, and the write-ahead log's largest size meanwhile. Prints;
// asserts nothing.
#include "bench_support.h"
#include "full_disk.h"
#include "turn_probe.h"

#include "core/db/db_helper.h"
#include "core/db/wal_checkpointer.h"
#include "core/store/chat_store.h"
#include "core/store/unsaved_writes.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

using benchutil::spin;

// Each burst numbers its messages firstId to firstId + 99,999, so the two bases used below,
// 900000000 and 910000000, give ranges that cannot overlap.
constexpr int kMessages = 100000;
constexpr qint64 kMe = 7;

// Counts the rows in the database itself, not what the store holds in memory. -1 means the query
// gave no row, which keeps a failed read apart from a true count of 0.
qint64 storedIn(qint64 convId)
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = ?"),
                                               {convId});
    return q.next() ? q.value(0).toLongLong() : -1;
}

qint64 pageSize()
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("PRAGMA page_size"), {});
    return q.next() ? q.value(0).toLongLong() : 4096;
}

// Spins the event loop until `done` or `limitMs`; the wall time it took.
qint64 until(const std::function<bool()> &done, int limitMs)
{
    // The condition is tested before the limit and between spins of 5 ms, so the result is only as
    // fine as one spin. A wait that runs out is not flagged: it shows as a time of at least
    // `limitMs`.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        spin(5);
    return t.elapsed();
}

void push(benchutil::ServerThread &thread, qint64 peer, qint64 firstId)
{
    TestServer *server = thread.server();
    // Read once for the whole burst: message i is stamped baseTs + i, so the times rise by 1 ms
    // each and the last lies 99,999 ms after the first.
    const qint64 baseTs = QDateTime::currentMSecsSinceEpoch();
    // The frames are built and pushed inside the server's thread, which keeps that work out of the
    // UI thread's turns. Everything is captured by value, so the job needs nothing from this stack
    // frame.
    thread.run([server, peer, firstId, baseTs] {
        for (int i = 0; i < kMessages; ++i) {
            Json data{{"convId", PrivateConvId(kMe, peer)},
                      {"msgId", json::toStd(QString::number(firstId + i))},
                      {"fromUid", peer},
                      {"toUid", kMe},
                      {"msgType", "text"},
                      {"payload", Json{{"content", json::toStd(QStringLiteral("压测消息 %1").arg(i))}}},
                      {"timestamp", baseTs + i},
                      {"replyTo", nullptr}};
            server->pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", std::move(data)}});
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    benchutil::isolateHome(home);
    benchutil::TimedApp<> app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-full-disk-bench"));
    // Only critical messages keep their text; other log output would break up the table.
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    fulldisk::install();

    benchutil::ServerThread serverThread;
    if (!benchutil::startAsAlice(serverThread))
        return 1;
    ChatStore &store = ChatStore::instance();
    std::printf("%d messages from one peer, arriving over the link\n", kMessages);
    std::printf("%-58s %12s %12s\n", "", "room", "full disk");

    // The burst while the disk refuses every write, then room again.
    const qint64 fullConv = PrivateConvId(kMe, 1002);
    // The disk is full before the first frame is pushed, so no message of this burst finds room on
    // arrival.
    fulldisk::setFull(true);
    testsupport::TurnProbe *probe = new testsupport::TurnProbe;
    app.restartTiming();
    push(serverThread, 1002, 910000000);
    // The unread count tells that the store has handled a message, whether or not its row could be
    // written; waiting for rows here would run into the limit.
    const qint64 fullMs = until([&] { return store.getUnread(fullConv) >= kMessages; }, 300000);
    app.timing = false;
    std::printf("longest events on the UI thread while they arrive on the full disk:\n");
    app.printLongest(4);
    const double fullTurn = probe->longestMs();
    delete probe;
    // Must be read before room comes back, or it would count rows written during the recovery.
    const qint64 storedWhileFull = storedIn(fullConv);

    // The log's length after each commit (its file keeps the largest size it ever had).
    int walPeak = 0;
    QTimer walWatch;
    // An interval of 0 samples the log on each pass of the event loop; the timer starts before
    // room returns so that the first writes are covered too.
    walWatch.setInterval(0);
    QObject::connect(&walWatch, &QTimer::timeout, [&] { walPeak = std::max(walPeak, WalCheckpointer::instance().logPages()); });
    walWatch.start();
    probe = new testsupport::TurnProbe;
    app.restartTiming();
    fulldisk::setFull(false);
    const qint64 recoverMs = until([] { return UnsavedWrites::instance().isEmpty(); }, 300000);
    const double recoverTurn = probe->longestMs();
    delete probe;
    walWatch.stop();
    // Timing stays off from here on, so the list printed at the very end still holds the
    // recovery's events and not those of the reference burst.
    app.timing = false;
    const qint64 fullStored = storedIn(fullConv);

    // Reference: the same burst with room on the disk, once the log has been checkpointed.
    spin(1500);
    // Another peer gives this burst a conversation of its own, whose unread and row counts owe
    // nothing to the first burst.
    const qint64 roomConv = PrivateConvId(kMe, 1001);
    probe = new testsupport::TurnProbe;
    push(serverThread, 1001, 900000000);
    const qint64 roomMs = until([&] { return store.getUnread(roomConv) >= kMessages; }, 300000);
    const double roomTurn = probe->longestMs();
    delete probe;
    const qint64 roomStored = storedIn(roomConv);

    std::printf("%-58s %12lld %12lld\n", "frames handled and shown (ms)", static_cast<long long>(roomMs),
                static_cast<long long>(fullMs));
    std::printf("%-58s %12.1f %12.1f\n", "longest UI-thread turn while they arrive (CPU ms, goal <= 50)", roomTurn,
                fullTurn);
    std::printf("%-58s %12s %12lld\n", "stored while the disk is full", "-", static_cast<long long>(storedWhileFull));
    std::printf("%-58s %12s %12lld\n", "all stored after room comes back (ms, goal <= 60000)", "-",
                static_cast<long long>(recoverMs));
    std::printf("%-58s %12s %12.1f\n", "longest UI-thread turn while they go in (CPU ms, goal <= 50)", "-", recoverTurn);
    // Pages times bytes per page, over 2^20: 2,560 pages of 4,096 bytes print as 10.0.
    std::printf("%-58s %12s %12.1f\n", "write-ahead log at its longest meanwhile (MiB)", "-",
                double(walPeak) * pageSize() / (1 << 20));
    std::printf("%-58s %12lld %12lld\n", "messages stored in the end", static_cast<long long>(roomStored),
                static_cast<long long>(fullStored));
    std::printf("longest events on the UI thread while they go in:\n");
    app.printLongest(4);
    return 0;
}
