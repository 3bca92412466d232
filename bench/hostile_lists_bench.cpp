// The friend and group lists as a hostile server sends them, 100 000 friends and 50 000
// groups, beside the lists of the fixture (2 friends, 1 group) in the same run (the
// reference): the time from asking to the list stored and shown, and the UI thread's worst
// event meanwhile (goal <= 50 ms). The server answers from a thread of its own; its replies
// are encoded before the clock runs. Prints; asserts nothing.
#include "bench_support.h"
#include "proc_status.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/store_registration.h"
#include "utils/worker_pools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr qint64 kMe = 7;

QByteArray listReply(bool friends, int count)
{
    Json data = Json::array();
    for (int i = 0; i < count; ++i) {
        const qint64 id = 100'000 + i;
        const std::string name = benchutil::key("名字", id);
        if (friends)
            data.push_back(Json{{"ownerId", kMe}, {"friendId", id}, {"name", name}, {"remark", nullptr},
                                {"avatar", ""}, {"status", 1}});
        else
            data.push_back(Json{{"groupId", id}, {"name", name}, {"avatar", ""}, {"ownerId", kMe},
                                {"notice", ""}, {"memberCount", 3}});
    }
    return QByteArray::fromStdString(Json{{"code", 200}, {"message", "ok"}, {"data", std::move(data)}}.dump());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    benchutil::isolateHome(home);
    benchutil::TimedApp<QApplication> app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-hostile-lists-bench"));
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));

    benchutil::ServerThread serverThread;
    if (!benchutil::startAsAlice(serverThread))
        return 1;
    registerFriendAndGroupStores();
    QCoro::waitFor(FriendStore::instance().preload());
    QCoro::waitFor(GroupStore::instance().listSynced());
    TestServer *server = serverThread.server();

    std::printf("%-26s %10s %14s %14s   (the longest events below each)\n", "list", "records", "to list (ms)", "worst (ms)");
    const auto run = [&](const char *label, bool friends, int count) {
        serverThread.run(
            [server, friends, count] {
                server->queueReply(QStringLiteral("GET"), friends ? QStringLiteral("/api/friend/list")
                                                                  : QStringLiteral("/api/group/list"),
                                   HttpReply::raw(200, count < 0 ? QByteArray() : listReply(friends, count)));
            },
            true);
        benchutil::spin(200);
        QElapsedTimer clock;
        clock.start();
        app.restartTiming();
        if (friends) {
            QCoro::waitFor(FriendStore::instance().syncFromServer());
        } else {
            GroupStore::instance().clear(); // a new session asks for its list again
            QCoro::waitFor(GroupStore::instance().listSynced());
        }
        const qint64 took = clock.elapsed();
        app.timing = false;
        const qsizetype listed =
            friends ? FriendStore::instance().friends().size() : GroupStore::instance().groups().size();
        std::printf("%-26s %10lld %14lld %14.1f\n", label, static_cast<long long>(listed), static_cast<long long>(took),
                    app.longestMs());
        app.printLongest(2);
    };
    run("friends (reference)", true, 2);
    run("friends, hostile", true, 100'000);
    run("friends, hostile again", true, 100'000);
    run("friends (reference)", true, 2);
    run("groups (reference)", false, 1);
    run("groups, hostile", false, 50'000);
    run("groups (reference)", false, 1);
    std::printf("resident at the end: %.1f MB\n", benchutil::residentMb());
    WSClient::instance().close();
    // The name warmer may still be converting the hostile names: its pool ends first.
    workerpools::stopOrEnd(0);
    return 0;
}
