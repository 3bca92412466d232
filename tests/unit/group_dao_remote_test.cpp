// GroupDAO's server fetches against the local test server and a real SQLite file.
#include "test_support.h"

#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/session_uid.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/group_dao.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QSqlQuery>

namespace {

// Runs GroupDAO's fetches as alice (user 7) and checks which requests went out and which rows they
// left. Replies come from the server's fixture unless a test queues its own, and requestsTo shows
// whether stored rows spared a request. The session and base URL are set once, before any fetch,
// while init empties both group tables so that the row counts start from zero. One test changes
// the user while requests are out and has to put alice back.
constexpr qint64 kGroup = 3001;

// Used both for counts and to read a single number such as a role. It gives -1 when the query
// fails or finds no row, so a missing row differs from a stored 0.
qint64 count(const QString &sql)
{
    QSqlQuery q(DBHelper::instance().database());
    q.exec(sql);
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Builds a member with the key names the server uses. The avatar is a Json value, so nullptr gives
// a JSON null.
Json member(qint64 uid, const char *nick, Json avatar, int role)
{
    return Json{{"userId", uid}, {"nickname", nick}, {"avatar", avatar}, {"role", role}};
}

} // namespace

class GroupDaoRemoteTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void loadGroupById();
    void loadMembers();
    void syncReplacesMembers();
    void syncFailureWritesNothingAndSparesOtherWrites();
    void memberCountSyncsOnce();
    void repliesThatOutliveTheirUserAreDropped();
    void syncedRepliesAreChecked_data();
    void syncedRepliesAreChecked();

private:
    // Counts since the last clearLogs(). The comparison adds 1 for a match and 0 otherwise.
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.path == path;
        return n;
    }
    TestServer m_server;
};

// The memory token storage is installed before the session is saved, and the base URL is set
// before the first fetch. The user id and token belong together: both are alice's.
void GroupDaoRemoteTest::initTestCase()
{
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    ServerConfig::baseUrl = m_server.baseUrl();
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    AuthStore::Session s;
    s.uid = 7;
    s.token = QStringLiteral("token-alice-7");
    s.username = QStringLiteral("alice");
    QCoro::waitFor(AuthStore::instance().save(s));
}

// The user is switched first and the database asked for afterwards, so the deletes reach alice's
// tables. It also runs before each data row.
void GroupDaoRemoteTest::init()
{
    DBHelper::instance().switchUser(7);
    QSqlQuery q(DBHelper::instance().database());
    q.exec(QStringLiteral("DELETE FROM im_group_member_local"));
    q.exec(QStringLiteral("DELETE FROM im_group_local"));
    m_server.clearLogs();
}

// Goes through the three cases in order on one table: a group fetched and stored, the same group
// answered from its row, and two ids whose requests fail.
void GroupDaoRemoteTest::loadGroupById()
{
    // Not stored: fetched, stored and returned in snake_case.
    const auto fetched = QCoro::waitFor(GroupDAO::loadGroupById(kGroup));
    QVERIFY(fetched.has_value());
    QCOMPARE(json::int64(*fetched, "group_id"), kGroup);
    QCOMPARE(json::str(*fetched, "name"), QStringLiteral("测试群"));
    QCOMPARE(json::int64(*fetched, "owner_id"), 7);
    // This fetch leaves a member count of 1, while syncGroupAndMembers stores 3 for the same
    // group.
    QCOMPARE(count(QStringLiteral("SELECT member_count FROM im_group_local WHERE group_id = 3001")), 1);
    QVERIFY(count(QStringLiteral("SELECT created_at FROM im_group_local WHERE group_id = 3001")) > 0);

    // Stored: no request.
    m_server.clearLogs();
    QVERIFY(QCoro::waitFor(GroupDAO::loadGroupById(kGroup)).has_value());
    QCOMPARE(requestsTo(QStringLiteral("/api/group/info")), 0);

    // A refusal stores nothing; a transport failure gives null as well.
    QVERIFY(!QCoro::waitFor(GroupDAO::loadGroupById(4242)).has_value());
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/info"), HttpReply::raw(500, "{}"));
    // Starts after the refused request for 4242, so the logged line belongs to the HTTP 500 for
    // 5555.
    testsupport::LogCapture log;
    QVERIFY(!QCoro::waitFor(GroupDAO::loadGroupById(5555)).has_value());
    QVERIFY(log.contains(QStringLiteral("❌ 加载群信息失败: ")));
    // The one row is 3001 from the first fetch, so neither failing id left anything.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_local")), 1);
}

// User 500 is not among the server's three members, which makes the stored rows and the fetched
// ones easy to tell apart.
void GroupDaoRemoteTest::loadMembers()
{
    GroupDAO().insertOrReplaceMembers(kGroup, {member(500, "旧成员", nullptr, 0)});
    // Stored members answer without a request...
    const auto local = QCoro::waitFor(GroupDAO::loadMembers(kGroup));
    QCOMPARE(local.size(), 1);
    QCOMPARE(requestsTo(QStringLiteral("/api/group/members")), 0);

    // ...unless forced: the answer is stored beside them and returned as sent.
    const auto fresh = QCoro::waitFor(GroupDAO::loadMembers(kGroup, true));
    QCOMPARE(requestsTo(QStringLiteral("/api/group/members")), 1);
    QCOMPARE(fresh.size(), 3);
    QVERIFY(fresh[0].contains("userId"));
    // Three fetched members and user 500: a forced load adds and updates rows but does not remove
    // members the server no longer lists. Only the sync does that.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local WHERE group_id = 3001")), 4);
    QCOMPARE(count(QStringLiteral("SELECT role FROM im_group_member_local WHERE user_id = 7")), 2);

    // A refusal gives an empty list.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/members"), HttpReply::fail(403, QStringLiteral("无权限")));
    // The list is empty although four members are stored, so a forced load does not fall back to
    // the local rows.
    QVERIFY(QCoro::waitFor(GroupDAO::loadMembers(kGroup, true)).isEmpty());
}

// Unlike a forced load, a sync removes the members missing from the reply. The member of group
// 9000 shows that the removal keeps to the synced group.
void GroupDaoRemoteTest::syncReplacesMembers()
{
    GroupDAO().insertOrReplaceMembers(kGroup, {member(500, "已退群", nullptr, 0)});
    GroupDAO().insertOrReplaceMembers(9000, {member(501, "别的群", nullptr, 0)});
    QCoro::waitFor(GroupDAO::syncGroupAndMembers(kGroup));

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local WHERE group_id = 3001")), 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local WHERE user_id = 500")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local WHERE group_id = 9000")), 1);
    QCOMPARE(count(QStringLiteral("SELECT member_count FROM im_group_local WHERE group_id = 3001")), 3);
    // Bob has no avatar on the server.
    QSqlQuery q(DBHelper::instance().database());
    q.exec(QStringLiteral("SELECT avatar FROM im_group_member_local WHERE user_id = 42"));
    QVERIFY(q.next());
    // The server's null avatar is stored as the default picture's path.
    QCOMPARE(q.value(0).toString(), QStringLiteral("/default-avatar.png"));
}

void GroupDaoRemoteTest::syncFailureWritesNothingAndSparesOtherWrites()
{
    // The members request fails after the group answered.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/members"), HttpReply::raw(500, "{}"));
    testsupport::LogCapture log;
    // The task is started but not awaited, so the insert below runs while the requests are out. If
    // the sync held a transaction open over them, row 777 would be undone with it or could not be
    // written.
    auto sync = GroupDAO::syncGroupAndMembers(kGroup);
    // While the requests are out, other writes go through at once and stay.
    GroupDAO().insertOrReplaceAll({Json{{"groupId", 777}, {"name", "别的群"}}});
    QCoro::waitFor(std::move(sync));

    QVERIFY(log.contains(QStringLiteral("❌ 同步群与成员失败: ")));
    // The group's own request succeeded, but its row is not written unless the members arrive too.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_local WHERE group_id = 3001")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_local WHERE group_id = 777")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local")), 0);

    // A member without a user id breaks the insert: the group row is undone with it.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/members"),
                        HttpReply::ok(Json::array({Json{{"nickname", "无名"}}})));
    QCoro::waitFor(GroupDAO::syncGroupAndMembers(kGroup));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_local WHERE group_id = 3001")), 0);
}

// The first call finds nothing stored and syncs. The second gives the same 3 from the database,
// and the number of member requests stays at 1.
void GroupDaoRemoteTest::memberCountSyncsOnce()
{
    QCOMPARE(QCoro::waitFor(GroupDAO::getMemberCount(kGroup)), 3);
    QCOMPARE(requestsTo(QStringLiteral("/api/group/members")), 1);
    QCOMPARE(QCoro::waitFor(GroupDAO::getMemberCount(kGroup)), 3);
    QCOMPARE(requestsTo(QStringLiteral("/api/group/members")), 1);
    // Failing requests leave 0.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/info"), HttpReply::raw(500, "{}"));
    QCOMPARE(QCoro::waitFor(GroupDAO::getMemberCount(4242)), 0);
}

void GroupDaoRemoteTest::repliesThatOutliveTheirUserAreDropped()
{
    // The requests leave as alice; bob has signed in by the time the replies arrive.
    auto info = GroupDAO::loadGroupById(kGroup);
    auto members = GroupDAO::loadMembers(kGroup, true);
    auto sync = GroupDAO::syncGroupAndMembers(kGroup);
    sessionuid::pinForTests(42);
    DBHelper::instance().switchUser(42);
    QVERIFY(!QCoro::waitFor(std::move(info)).has_value());
    QVERIFY(QCoro::waitFor(std::move(members)).isEmpty());
    QCoro::waitFor(std::move(sync));
    // Checked in Bob's database here and in alice's after switching back: a late reply may be
    // written to neither.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_local")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local")), 0);
    // Without this the pinned id 42 would stay in force for the tests that follow.
    sessionuid::pinForTests(std::nullopt);
    DBHelper::instance().switchUser(7);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_local")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local")), 0);
}

void GroupDaoRemoteTest::syncedRepliesAreChecked_data()
{
    QTest::addColumn<QByteArray>("info");    // "data" of /group/info
    QTest::addColumn<QByteArray>("members"); // "data" of /group/members
    QTest::addColumn<QString>("groupName");  // of row 3001 afterwards, "-" for none
    QTest::addColumn<QList<qint64>>("stored"); // member ids of group 3001
    QTest::addColumn<qint64>("groups");      // group rows in all
    const QList<qint64> none;
    // The row is stored under the id that was asked for, not the one in the reply. A total of one
    // group row shows that 9999 got none.
    QTest::newRow("another group's id") << QByteArray(R"({"groupId":9999,"name":"冒名"})") << QByteArray("[]")
                                        << "冒名" << none << qint64(1);
    // Without a name no group row is written, yet the member is still stored.
    QTest::newRow("no name") << QByteArray(R"({"groupId":3001})") << QByteArray(R"([{"userId":42}])") << "-"
                             << QList<qint64>{42} << qint64(0);
    // 18446744073709551615 is 2^64 - 1, above the largest qint64, 2^63 - 1. The group is then not
    // stored at all, rather than with a wrapped owner id.
    QTest::newRow("owner past 63 bits") << QByteArray(R"({"name":"群","ownerId":18446744073709551615})")
                                        << QByteArray("[]") << "-" << none << qint64(0);
    // Of seven entries two survive: "42" as a numeric string under user_id, and 99. The too large,
    // fractional, non-numeric, zero and negative ids are skipped one by one without failing the
    // sync.
    QTest::newRow("malformed member ids")
        << QByteArray(R"({"name":"群"})")
        << QByteArray(R"([{"userId":18446744073709551615},{"userId":1.5},{"userId":"x"},{"userId":0},)"
                      R"({"userId":-3},{"user_id":"42"},{"userId":99}])")
        << "群" << QList<qint64>{42, 99} << qint64(1);
}

void GroupDaoRemoteTest::syncedRepliesAreChecked()
{
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, members);
    QFETCH(QString, groupName);
    QFETCH(QList<qint64>, stored);
    QFETCH(qint64, groups);
    // Joined as bytes, so the numbers in the data rows reach the client exactly as written there.
    const auto envelope = [](const QByteArray &data) { return HttpReply::raw(200, R"({"code":200,"message":"ok","data":)" + data + "}"); };
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/info"), envelope(info));
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/members"), envelope(members));
    QCoro::waitFor(GroupDAO::syncGroupAndMembers(kGroup));

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_local")), groups);
    QSqlQuery q(DBHelper::instance().database());
    q.exec(QStringLiteral("SELECT name FROM im_group_local WHERE group_id = 3001"));
    // "-" stands for no row, which keeps a missing group apart from one with an empty name.
    QCOMPARE(q.next() ? q.value(0).toString() : QStringLiteral("-"), groupName);
    QList<qint64> ids;
    // The sorting makes the result comparable with the lists in the data rows, which are in
    // ascending order.
    q.exec(QStringLiteral("SELECT user_id FROM im_group_member_local WHERE group_id = 3001 ORDER BY user_id"));
    while (q.next())
        ids.append(q.value(0).toLongLong());
    QCOMPARE(ids, stored);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_group_member_local WHERE user_id < 1")), 0);
}

JIXUN_TEST_MAIN(GroupDaoRemoteTest)
#include "group_dao_remote_test.moc"
