// The group administration requests against the local test server and a real database:
// what each request sends and what each reply shows, the server's role checks and the
// events it pushes, leaving a group, and the group's join link.
#include "group_fixture.h"

#include "core/api/group_admin_api.h"
#include "core/models/group_join_link.h"

#include <QSettings>
#include <QSqlQuery>

using namespace grouptest;

namespace {

// Sends group administration requests through GroupAdminApi, or as hand-made posts under other
// users' tokens, and compares what the server received with the outcome, the toast, the stored
// rows and the group store. One data table covers the eight API calls: a row names an action,
// actionFor turns the name into a closure, and requests() runs that closure against a series of
// queued replies. The role test lets the server's own handlers answer, so it depends on the groups
// it puts there first. A group that a test changes is put on the server before loadGroup brings it
// to the client.
constexpr qint64 kClimb = 3002; // bob's group, alice a member

using Action = std::function<QCoro::Task<GroupAdminOutcome>()>;

// Returns a closure rather than a started task because requests() sends the same request six
// times, each time with another reply waiting. The names are those of the "action" column. A name
// that matches none of the branches falls through to quit, so a new action needs its branch above
// the last line. The captured reference is to the singleton, so the closure stays valid after this
// function returns.
Action actionFor(const QString &name)
{
    GroupAdminApi &api = GroupAdminApi::instance();
    if (name == QLatin1String("rename"))
        return [&api] { return api.rename(kGroup, QStringLiteral("周末 C++ 群")); };
    // An empty notice is a real value here: the expected body carries "notice":"" and does not
    // leave the field out.
    if (name == QLatin1String("notice"))
        return [&api] { return api.updateNotice(kGroup, QString()); };
    if (name == QLatin1String("avatar"))
        return [&api] { return api.updateAvatar(kGroup, QStringLiteral("https://cdn.example.cn/g.png")); };
    if (name == QLatin1String("remove-admin"))
        return [&api] { return api.removeAdmin(kGroup, 42); };
    if (name == QLatin1String("dissolve"))
        return [&api] { return api.dissolve(kGroup); };
    if (name == QLatin1String("add-admin"))
        return [&api] { return api.addAdmins(kGroup, {42, 7, 9}); };
    if (name == QLatin1String("transfer"))
        return [&api] { return api.transferOwner(kGroup, 99); };
    return [&api] { return api.quit(kGroup); };
}

// Reads the first column of the first row. A query that fails or finds no row gives -1, so a
// broken statement can't pass for a count of 0.
qint64 count(const QString &sql)
{
    QSqlQuery q(DBHelper::instance().database());
    q.exec(sql);
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

class GroupAdminTest : public GroupFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startGroups(); }
    // QTest calls this before each data row as well as each plain function, so the second row of
    // quit() does not start from what the first one left.
    void init() { resetGroups(); }

    void requests_data();
    void requests();
    void serverChecksRolesAndTellsMembers();
    void quit_data();
    void quit();
    void joinLink_data();
    void joinLink();
};

// One row per action: the path, the exact body, then the toast for each of three outcomes. The
// update requests send JSON and the others a form, and requests() works out the expected content
// type from the body alone. An empty "accepted" text means that success shows no toast.
void GroupAdminTest::requests_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused"); // without "message"
    QTest::addColumn<QString>("failed");  // a transport error; "…" stands for the error's text
    QTest::newRow("name") << "rename" << "/api/group/update" << QByteArray(R"({"groupId":3001,"name":"周末 C++ 群"})")
                          << "已保存" << "修改失败" << "网络异常，请稍后重试";
    QTest::newRow("notice") << "notice" << "/api/group/update" << QByteArray(R"({"groupId":3001,"notice":""})")
                            << "已保存" << "修改失败" << "修改失败";
    QTest::newRow("avatar") << "avatar" << "/api/group/update"
                            << QByteArray(R"({"groupId":3001,"avatar":"https://cdn.example.cn/g.png"})") << "头像已更新"
                            << "上传失败" << "上传失败: …";
    QTest::newRow("remove-admin") << "remove-admin" << "/api/group/remove-admin" << QByteArray("groupId=3001&memberId=42")
                                  << "已取消管理员" << "取消管理员失败" << "操作异常: …";
    QTest::newRow("dissolve") << "dissolve" << "/api/group/dissolve" << QByteArray("groupId=3001") << "群聊已解散"
                              << "解散失败" << "解散失败: …";
    // The ids in the order picked; the form escapes the commas.
    QTest::newRow("add-admin") << "add-admin" << "/api/group/add-admin" << QByteArray("groupId=3001&memberIds=42%2C7%2C9")
                               << "添加管理员成功" << "操作失败，请稍后重试" << "操作失败，请稍后重试";
    QTest::newRow("transfer") << "transfer" << "/api/group/transfer" << QByteArray("groupId=3001&newOwnerId=99") << ""
                              << "操作失败，请稍后重试" << "操作异常";
    QTest::newRow("quit") << "quit" << "/api/group/quit" << QByteArray("groupId=3001") << "" << "退出失败" << "退出失败";
}

// Runs one action against six replies in turn: success, a refusal with a message, one without, one
// with an empty message, HTTP 500, and HTTP 201 with code 200. The toast texts come from the data
// row, while the statuses are the same for all rows.
void GroupAdminTest::requests()
{
    QFETCH(QString, action);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    const Action run = actionFor(action);
    // Clears the log first, so that the count of one request below holds for this send alone. The
    // row's path is used only to queue the reply.
    const auto sendWith = [&](HttpReply reply) {
        m_server.clearLogs();
        m_server.queueReply(QStringLiteral("POST"), path, std::move(reply));
        GroupAdminOutcome out = wait(run());
        // QCOMPARE leaves its function with a bare return on failure, which would not compile in a
        // lambda that returns an outcome. The inner lambda returns nothing, so a failed check is
        // recorded there and the outcome is still handed back.
        [&] {
            QCOMPARE(m_server.requests().size(), 1);
            QCOMPARE(m_server.requests().first().body, body);
            // The header is compared by its start, so a charset after the type is accepted.
            const bool json = body.startsWith('{');
            QCOMPARE(m_server.requests().first().headers.value("content-type").startsWith(
                         json ? "application/json" : "application/x-www-form-urlencoded"),
                     true);
        }();
        return out;
    };

    GroupAdminOutcome out = sendWith(HttpReply::ok());
    QCOMPARE(out.status, GroupAdminOutcome::Accepted);
    QTEST(out.toast, "accepted");

    // When the server gives a message, that message is the toast, and the row's "refused" text is
    // not used.
    out = sendWith(HttpReply::fail(403, QStringLiteral("只有群主可以执行此操作")));
    QCOMPARE(out.status, GroupAdminOutcome::Refused);
    QCOMPARE(out.toast, QStringLiteral("只有群主可以执行此操作"));

    // No message (or an empty one): the request's own text.
    out = sendWith(HttpReply::raw(200, R"({"code":500,"data":null})"));
    QCOMPARE(out.status, GroupAdminOutcome::Refused);
    QTEST(out.toast, "refused");
    out = sendWith(HttpReply::raw(200, R"({"code":500,"message":""})"));
    QTEST(out.toast, "refused");

    // An HTTP error counts as Failed, while the HTTP 200 replies with code 500 above count as
    // Refused. The body is not JSON either, so the outcome can't depend on reading a code from it.
    out = sendWith(HttpReply::raw(500, "oops"));
    QCOMPARE(out.status, GroupAdminOutcome::Failed);
    QFETCH(QString, failed);
    // With "…" at the end, only the start is fixed. For "上传失败: …" (7 units) the toast must begin
    // with the first 6 and be longer than 7, so at least two characters of error text have to
    // follow.
    if (failed.endsWith(u'…')) {
        QVERIFY2(out.toast.startsWith(failed.chopped(1)) && out.toast.size() > failed.size(), qPrintable(out.toast));
    } else {
        QCOMPARE(out.toast, failed);
    }

    // Only leaving the group takes a 2xx status other than 200 with code 200 as success.
    out = sendWith(HttpReply::raw(201, R"({"code":200})"));
    QCOMPARE(out.accepted(), action == QLatin1String("quit"));
    // Nothing was applied locally by any of these replies but quit's own.
    if (action != QLatin1String("quit"))
        QVERIFY(GroupDAO().findLocalGroup(kGroup));
}

// One sequence on one group, with no queued replies: forged requests first, then a check that
// nothing changed, then the owner's real changes. The order matters, because the handover near the
// end takes away the rights that the earlier calls need.
void GroupAdminTest::serverChecksRolesAndTellsMembers()
{
    // User 55 joins as a plain member to be promoted below, and Carol starts as an administrator
    // to be demoted.
    addUser(m_server, 55, QStringLiteral("丹"));
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol, 55}, {kCarol});
    loadGroup(kGroup);
    const QString base = m_server.baseUrl() + QStringLiteral("/api/group/");
    const QByteArray form = "application/x-www-form-urlencoded";

    // A member's forged requests are refused and change nothing.
    struct Forged {
        // Also serves as the failure message of QVERIFY2 in the loop, which takes a C string.
        const char *path;
        QByteArray body;
    };
    // Posted with Bob's token instead of through GroupAdminApi, so it is the server's check that
    // is tested and not one in the client.
    const QList<Forged> asMember = {
        {"update", R"({"groupId":3001,"name":"夺权"})"},   {"update", R"({"groupId":3001,"notice":"x"})"},
        {"add-admin", "groupId=3001&memberIds=42"},         {"remove-admin", "groupId=3001&memberId=99"},
        {"transfer", "groupId=3001&newOwnerId=42"},         {"dissolve", "groupId=3001"},
    };
    for (const Forged &f : asMember) {
        const ApiResponse r = postAs(QStringLiteral("token-bob-42"), base + QLatin1String(f.path), f.body,
                                     f.body.startsWith('{') ? "application/json" : form);
        // The refusal is in the reply's code, 403, while the HTTP status stays 200.
        QVERIFY2(r.status == 200 && r.code() == 403, f.path);
    }
    // An administrator may rename but not run the group.
    const ApiResponse adminTransfer = postAs(QStringLiteral("token-carol-99"), base + QStringLiteral("transfer"),
                                             "groupId=3001&newOwnerId=99", form);
    QCOMPARE(adminTransfer.code(), 403);
    // Not a member at all.
    putGroup(m_server, kClimb, QStringLiteral("周末爬山"), kBob, {kBob, kCarol});
    QCOMPARE(postAs(QStringLiteral("token-alice-7"), base + QStringLiteral("quit"), "groupId=3002", form).code(), 403);
    // Read from the server's own data after all the refused requests, so a change made in spite of
    // a refusal would show here.
    const Json *g = serverGroup(m_server, kGroup);
    QCOMPARE(json::str(*g, "name"), QStringLiteral("测试群"));
    QCOMPARE(json::int64(*g, "ownerId"), kMe);

    // Accepted changes reach the members' clients as group events.
    GroupAdminApi &api = GroupAdminApi::instance();
    QVERIFY(wait(api.rename(kGroup, QStringLiteral("新名字"))).accepted());
    // accepted() speaks only for the reply. The new name reaches the store through a pushed event,
    // which may come later, hence the wait.
    QTRY_COMPARE(json::str(*GroupStore::instance().getGroup(kGroup), "name"), QStringLiteral("新名字"));
    QTRY_VERIFY(count(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = 3001 AND msg_type = 'system'"))
                >= 1);
    // Twenty-one characters, one more than the range in the message allows.
    QCOMPARE(wait(api.rename(kGroup, QString(21, u'名'))).toast, QStringLiteral("群名称需为1-20个字符"));
    QVERIFY(wait(api.addAdmins(kGroup, {55, kBob})).accepted());
    // The roles are numbers: 1 after addAdmins, 0 after removeAdmin, and 2 for the new owner
    // further down.
    QTRY_COMPARE(json::int64(*GroupStore::instance().findMember(kGroup, 55), "role"), qint64(1));
    QVERIFY(wait(api.removeAdmin(kGroup, kCarol)).accepted());
    QTRY_COMPARE(json::int64(*GroupStore::instance().findMember(kGroup, kCarol), "role"), qint64(0));
    // The owner leaves only after handing the group over.
    const GroupAdminOutcome ownerQuit = wait(api.quit(kGroup));
    QCOMPARE(ownerQuit.status, GroupAdminOutcome::Refused);
    QVERIFY(GroupDAO().findLocalGroup(kGroup));
    // Bob was made an administrator above, so his role goes from 1 to 2. From here on alice no
    // longer owns the group, which the refused dissolve relies on.
    QVERIFY(wait(api.transferOwner(kGroup, kBob)).accepted());
    QTRY_COMPARE(json::int64(*GroupStore::instance().findMember(kGroup, kBob), "role"), qint64(2));
    QCOMPARE(json::int64(*serverGroup(m_server, kGroup), "ownerId"), kBob);
    // No longer the owner: dissolving is refused.
    QCOMPARE(wait(api.dissolve(kGroup)).status, GroupAdminOutcome::Refused);
}

void GroupAdminTest::quit_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("refused") << false;
    QTest::newRow("accepted") << true;
}

// The refused row queues a failure and expects all local data to stay. The accepted row lets the
// server handle the request and expects the messages, conversation, group and members to be gone
// locally, and alice to be gone from the server's member list.
void GroupAdminTest::quit()
{
    QFETCH(bool, accepted);
    putGroup(m_server, kClimb, QStringLiteral("周末爬山"), kBob, {kBob, kMe, kCarol});
    loadGroup(kClimb);
    // The conversation has the group's id, so the lookups below pass kClimb for both.
    wait(store.getOrCreateGroupConv(kClimb, QStringLiteral("周末爬山"), QString()));
    storeRows([] {
        DBHelper::instance().withLock([] {
            // Enough rows that a deletion which stopped after a first portion would leave a count
            // above 0. The ids and times differ by row, from climb-0 to climb-2499.
            for (int i = 0; i < 2500; ++i)
                MessageDAO().insert(MessageModel(QStringLiteral("climb-%1").arg(i), kClimb, kBob, 0, QStringLiteral("text"),
                                                 MessageModel::textPayload(QStringLiteral("上山")), 1700000000000 + i,
                                                 QStringLiteral("read")));
        });
    });
    if (!accepted)
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/quit"),
                            HttpReply::fail(500, QStringLiteral("稍后再试")));
    const GroupAdminOutcome out = wait(GroupAdminApi::instance().quit(kClimb));
    const qint64 messages = count(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = 3002"));
    if (!accepted) {
        QCOMPARE(out.toast, QStringLiteral("稍后再试"));
        QCOMPARE(messages, qint64(2500));
        QVERIFY(ConversationDAO().findById(kClimb));
        QVERIFY(GroupDAO().findLocalGroup(kClimb));
        QVERIFY(GroupStore::instance().getGroup(kClimb));
        return;
    }
    QVERIFY(out.accepted());
    QCOMPARE(messages, qint64(0));
    QVERIFY(!ConversationDAO().findById(kClimb));
    QVERIFY(!store.conversation(kClimb));
    QVERIFY(!GroupDAO().findLocalGroup(kClimb));
    QVERIFY(GroupDAO().findLocalMembers(kClimb).isEmpty());
    QVERIFY(!GroupStore::instance().getGroup(kClimb));
    // The group itself lives on at the server after alice leaves, and only her id has to be
    // missing from its members.
    bool stillMember = false;
    for (const Json &m : (*serverGroup(m_server, kClimb))["members"])
        stillMember = stillMember || json::intOpt(m) == kMe;
    QVERIFY(!stillMember);
}

// The fallback link is built from the running server's address. host() drops the port, so the
// expected link has the bare host, with https whatever scheme the server uses.
void GroupAdminTest::joinLink_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("link");
    const QString apiHost = QUrl(m_server.baseUrl()).host();
    QTest::newRow("no setting: the API's host") << "" << "https://" + apiHost + "/joinGroup?groupId=20001";
    QTest::newRow("a host") << "im.example.cn" << "https://im.example.cn/joinGroup?groupId=20001";
    // The spaces around the setting are dropped and the port is kept.
    QTest::newRow("a host and port") << " web.example.cn:8443 " << "https://web.example.cn:8443/joinGroup?groupId=20001";
    QTest::newRow("a path is no host") << "evil.example/x?y=1" << "https://" + apiHost + "/joinGroup?groupId=20001";
    QTest::newRow("a user name is no host") << "a@evil.example" << "https://" + apiHost + "/joinGroup?groupId=20001";
}

// The setting is removed before the first check, so a failing row does not leave its host behind
// for the next one.
void GroupAdminTest::joinLink()
{
    QFETCH(QString, setting);
    QSettings().setValue(QLatin1String(GroupJoinLink::kSettingKey), setting);
    const QString link = GroupJoinLink::forGroup(20001);
    QSettings().remove(QLatin1String(GroupJoinLink::kSettingKey));
    QTEST(link, "link");
    // The link must read back to the id it was made from. A result of 0 means no group: the lines
    // below get it for an id that is not a number and for a link with http instead of https.
    QCOMPARE(GroupJoinLink::groupIdOf(link), qint64(20001));
    QCOMPARE(GroupJoinLink::groupIdOf(QStringLiteral("https://x.cn/joinGroup?groupId=abc")), qint64(0));
    QCOMPARE(GroupJoinLink::groupIdOf(QStringLiteral("http://x.cn/joinGroup?groupId=5")), qint64(0));
}

JIXUN_TEST_MAIN(GroupAdminTest)
#include "group_admin_test.moc"
