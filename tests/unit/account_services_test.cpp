// Friend and user services against the local test server: what reaches the server,
// the replies they turn into, and the local writes of a remark.
#include "signed_in_server.h"
#include "test_support.h"

#include "core/api/api_client.h"
#include "core/api/friend_service.h"
#include "core/api/user_api.h"
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/models/im_constants.h"
#include "core/store/friend_store.h"
#include "core/store/store_hooks.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QSqlQuery>

namespace {

// Replaces the friend store hooks for the whole run: the tests read what the services reported
// from its lists, which init() empties before each test function.
struct FakeFriendStore : FriendStoreHooks {
    QList<QPair<qint64, QString>> remarks;
    QList<bool> newRequestFlags;
    int preloads = 0;
    // Recorded, then written by the friend store as in the app (on its writer thread).
    void updateRemark(qint64 id, const QString &remark) override
    {
        remarks.append({id, remark});
        FriendStore::instance().updateRemark(id, remark);
    }
    void setHasNewRequest(bool v) override { newRequestFlags.append(v); }
    QCoro::Task<void> preload() override
    {
        ++preloads;
        // The co_return makes this body a coroutine; without it nothing would produce the Task the
        // signature promises.
        co_return;
    }
};

template <typename T> T wait(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

// waitFor never returns when the task throws: catch inside a coroutine.
template <typename T> QCoro::Task<bool> raisesApiError(QCoro::Task<T> task)
{
    // Just ApiError counts as the expected failure. Another exception type would pass through here
    // and leave the caller's wait() hanging.
    try {
        co_await std::move(task);
    } catch (const ApiError &) {
        co_return true;
    }
    // Reached when the call completed normally; its value is dropped, since the callers ask just
    // whether it raised.
    co_return false;
}

// `status` is the HTTP status, while the service's own code sits in `body`: envelope(200, {"code":
// 500}) is a successful transfer that carries a refusal. The body goes out as given, so a reply
// can lack its message.
HttpReply envelope(int status, const Json &body) { return HttpReply::raw(status, json::dump(body)); }

} // namespace

// One signed-in server and one hook object serve all the test functions. Changes to the server's
// state and the local database carry over from one function to the next, so a test that depends on
// a starting value has to set it itself.
class AccountServicesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void formValuesArriveIntact_data();
    void formValuesArriveIntact();
    void requestsAndSearch();
    void blocklistDropsNulls();
    void deleteAccountReplies_data();
    void deleteAccountReplies();
    void remarkIsWrittenOnlyWhenAccepted();
    void userProfileCalls();

private:
    TestServer m_server;
    FakeFriendStore m_friends;
};

void AccountServicesTest::initTestCase()
{
    // Several tests decode the body of the last logged request, so this has to be on before their
    // calls.
    m_server.setLogBodies(true);
    QVERIFY(testsupport::startSignedInAsAlice(m_server));
    // User 7 is the account signed in above; the friend and conversation rows checked later carry
    // it as their owner.
    DBHelper::instance().switchUser(7);
    // The services keep reaching this object through the pointer, so it has to stay at the same
    // address while they run.
    StoreHooks::friends = &m_friends;
}

void AccountServicesTest::init()
{
    // Drops what signing in or the previous test logged; the check that a blank keyword sends no
    // request depends on an empty log.
    m_server.clearLogs();
    // Assigned in place, so the pointer installed by initTestCase() stays valid while the records
    // start from zero.
    m_friends = FakeFriendStore();
}

// Each text holds something that careless encoding or trimming would change. Sent raw,
// content=a&b=c would be read as content "a" plus a second field b with "c", and the plus signs of
// "C++" would be read as spaces.
void AccountServicesTest::formValuesArriveIntact_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plus") << QStringLiteral("C++");
    QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c");
    QTest::newRow("chinese and spaces") << QStringLiteral(" 老 同学 ");
    QTest::newRow("percent and hash") << QStringLiteral("100%#1?x=y");
    QTest::newRow("emoji and newline") << QStringLiteral("hi 👋\n第二行");
}

void AccountServicesTest::formValuesArriveIntact()
{
    QFETCH(QString, text);
    FriendService &fs = FriendService::instance();
    QCOMPARE(wait(fs.remarkFriend(42, text)), QStringLiteral("备注已更新"));
    // The server keys a remark by owner and friend, here 7 and 42, and must hold the text after
    // decoding.
    QCOMPARE(json::toQString(m_server.state()["remarks"]["7:42"].get<std::string>()), text);

    // The server's text comes back whatever its code.
    QCOMPARE(wait(fs.sendRequest(99, text)), QStringLiteral("你们已经是好友"));
    const LoggedRequest last = m_server.requests().last();
    QCOMPARE(last.path, QStringLiteral("/api/friend/request/send"));
    QCOMPARE(last.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // Just the body is filled in: form() then decodes it as a server would, so the comparison is
    // with the decoded text and not with one particular escaping.
    HttpRequest parsed;
    parsed.body = last.body;
    QCOMPARE(parsed.form().value(QStringLiteral("content")), text);
    QCOMPARE(parsed.form().value(QStringLiteral("toUserId")), QStringLiteral("99"));

    // The row with outer spaces must arrive whole here too, so a nickname may not be trimmed on
    // its way, although a wholly blank one is refused (see userProfileCalls).
    QVERIFY(wait(UserApi::instance().updateNickname(text)));
    QCOMPARE(json::str(*m_server.userById(7), "nickname"), text);
}

void AccountServicesTest::requestsAndSearch()
{
    FriendService &fs = FriendService::instance();
    // A blank keyword sends nothing.
    QVERIFY(wait(fs.search(QStringLiteral(" \t "))).isEmpty());
    QVERIFY(m_server.requests().isEmpty());
    // Spaces around a name are sent as typed.
    wait(fs.search(QStringLiteral(" bob ")));
    QCOMPARE(m_server.requests().last().query, QByteArray("keyword=%20bob%20"));
    const QList<Json> found = wait(fs.search(QStringLiteral("bob")));
    QCOMPARE(found.size(), 1);
    QCOMPARE(json::int64(found.first(), "userId"), 42);

    // handleRequest of request 7 with a rejection posts the texts 7 and 2.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/request/handle"),
                        HttpReply::fail(200, QStringLiteral("已拒绝")));
    QCOMPARE(wait(fs.handleRequest(7, 2)), QStringLiteral("已拒绝"));
    HttpRequest parsed;
    parsed.body = m_server.requests().last().body;
    // Comparing the whole map also fails on an extra or missing field, not just on a wrong value.
    QCOMPARE(parsed.form(), (QMap<QString, QString>{{QStringLiteral("requestId"), QStringLiteral("7")},
                                                    {QStringLiteral("status"), QStringLiteral("2")}}));

    // The received list clears the new-request flag only on success.
    m_server.state()["friendRequests"] = Json::array({Json{{"requestId", 5}, {"fromUserId", 99}, {"toUserId", 7}}});
    QCOMPARE(wait(fs.getRequests()).size(), 1);
    QCOMPARE(m_friends.newRequestFlags, QList<bool>{false});
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/request/received"),
                        HttpReply::fail(500, QStringLiteral("忙")));
    // A failed fetch also reads as an empty list, so the result alone can't tell it from having no
    // requests. The untouched flag can: its record still holds the one entry from the successful
    // call.
    QVERIFY(wait(fs.getRequests()).isEmpty());
    QCOMPARE(m_friends.newRequestFlags.size(), 1);

    // No message in the envelope: the fixed texts.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/request/send"), envelope(200, Json{{"code", 500}}));
    QCOMPARE(wait(fs.sendRequest(99, QStringLiteral("hi"))), QStringLiteral("发送失败"));
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/block"), envelope(200, Json{{"code", 200}}));
    // The code here is 200 and the text is still the failure one: what selects the fixed text is
    // the missing message, not the code.
    QCOMPARE(wait(fs.blockFriend(99)), QStringLiteral("操作失败"));

    // Transport failures reach the caller.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/detail"), HttpReply::raw(502, "bad gateway"));
    // The queued 502 serves one request; the next call for the same friend gets the server's own
    // answer. Together the three calls show the outcomes of detail(): an exception, a value, and
    // no value for an unknown id.
    QVERIFY(wait(raisesApiError(fs.detail(42))));
    const std::optional<Json> detail = wait(fs.detail(42));
    QVERIFY(detail);
    QCOMPARE(json::str(*detail, "nickname"), QStringLiteral("鲍勃"));
    QVERIFY(!wait(fs.detail(123456)));
}

void AccountServicesTest::blocklistDropsNulls()
{
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/block-list"),
                        HttpReply::ok(Json::array({nullptr, Json{{"userId", 99}, {"nickname", "卡罗尔"}}})));
    const QList<Json> list = wait(FriendService::instance().getBlocklist());
    QCOMPARE(list.size(), 1);
    QCOMPARE(json::int64(list.first(), "userId"), 99);

    // An object where the array belongs gives an empty list, not an error.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/block-list"), HttpReply::ok(Json{{"x", 1}}));
    QVERIFY(wait(FriendService::instance().getBlocklist()).isEmpty());
}

void AccountServicesTest::deleteAccountReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // "" = success
    QTest::newRow("ok") << 200 << QByteArray(R"({"code":200,"message":"ok"})") << QString();
    QTest::newRow("refused without message") << 200 << QByteArray(R"({"code":500})") << QStringLiteral("注销失败");
    QTest::newRow("refused with message") << 200 << QByteArray(R"({"code":403,"message":"请先退出所有群"})")
                                          << QStringLiteral("请先退出所有群");
    // The body claims code 200, but the HTTP status decides first.
    QTest::newRow("http 500") << 500 << QByteArray(R"({"code":200})") << QStringLiteral("网络错误");
    QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << QStringLiteral("网络错误");
    QTest::newRow("not json") << 200 << QByteArray("<html>") << QStringLiteral("网络错误");
    // A 2xx status is not enough: without the JSON envelope the deletion is not taken as
    // confirmed.
    QTest::newRow("http 204") << 204 << QByteArray() << QStringLiteral("网络错误");
}

void AccountServicesTest::deleteAccountReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/auth/delete"), HttpReply::raw(status, body));
    const std::optional<QString> r = wait(UserApi::instance().deleteAccountWithMessage());
    // No value means success, and value_or turns it into the empty string that the "ok" row
    // expects.
    QCOMPARE(r.value_or(QString()), expected);
    QVERIFY(m_server.requests().last().body.isEmpty());
}

void AccountServicesTest::remarkIsWrittenOnlyWhenAccepted()
{
    const qint64 conv = PrivateConvId(7, 42);
    DBHelper &db = DBHelper::instance();
    // An earlier test has already given friend 42 remarks, so this row and the friend row below
    // are put back to known values: the name 鲍勃 and no remark.
    db.runOnce(QStringLiteral("INSERT OR REPLACE INTO im_conversation_local (conv_id, type, owner_uid, target_id, name) "
                              "VALUES (?, 1, 7, 42, '鲍勃')"),
               {conv});
    FriendDAO().insertOrReplaceAll({Json{{"ownerId", 7}, {"friendId", 42}, {"name", "鲍勃"}, {"remark", nullptr}}});

    // Refused: the server keeps the old name, and so does every local copy.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/remark"),
                        HttpReply::fail(400, QStringLiteral("备注包含敏感词")));
    QCOMPARE(wait(FriendService::instance().remarkFriend(42, QStringLiteral("老鲍"))), QStringLiteral("备注包含敏感词"));
    QVERIFY(json::str(*FriendDAO().findByFriendId(42), "remark").isEmpty());
    // A missing row gives an empty string, so the comparison fails cleanly instead of reading from
    // an empty result.
    auto convName = [&] {
        QSqlQuery q = db.runOnce(QStringLiteral("SELECT name FROM im_conversation_local WHERE conv_id = ?"), {conv});
        return q.next() ? q.value(0).toString() : QString();
    };
    QCOMPARE(convName(), QStringLiteral("鲍勃"));
    QVERIFY(m_friends.remarks.isEmpty());

    // Accepted: the table, the store and the conversation name follow.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/remark"),
                        HttpReply::ok());
    wait(FriendService::instance().remarkFriend(42, QStringLiteral("老鲍")));
    // Polled, because the store writes on another thread and the call may return before the row
    // changes.
    QTRY_COMPARE(json::str(*FriendDAO().findByFriendId(42), "remark"), QStringLiteral("老鲍"));
    QCOMPARE(convName(), QStringLiteral("老鲍"));
    // Exactly one entry: the refused attempt above added none.
    QCOMPARE(m_friends.remarks, (QList<QPair<qint64, QString>>{{42, QStringLiteral("老鲍")}}));

    // A transport failure writes nothing.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/remark"), HttpReply::raw(503, ""));
    // Unlike the refusal, which came back as a text, this one is raised. The table keeps 老鲍 and
    // the record stays at one entry.
    QVERIFY(wait(raisesApiError(FriendService::instance().remarkFriend(42, QStringLiteral("别名")))));
    QCOMPARE(json::str(*FriendDAO().findByFriendId(42), "remark"), QStringLiteral("老鲍"));
    QCOMPARE(m_friends.remarks.size(), 1);
}

void AccountServicesTest::userProfileCalls()
{
    UserApi &api = UserApi::instance();
    QCOMPARE(json::int64(wait(api.getUserInfo()), "userId"), 7);
    QVERIFY(wait(api.updateAvatar(QStringLiteral("https://cdn.example/a b.png?x=1&y=2"))));
    QCOMPARE(json::str(*m_server.userById(7), "avatar"), QStringLiteral("https://cdn.example/a b.png?x=1&y=2"));
    QVERIFY(!wait(api.updateNickname(QStringLiteral("  "))));

    // The two values differ so that a swap would show: the first argument is allowIdSearch and the
    // second allowPhoneSearch, the reverse of their order in the body.
    QVERIFY(wait(api.updatePrivacySettings(false, true)));
    const LoggedRequest last = m_server.requests().last();
    // Compared byte by byte, so the order of the members and the absence of spaces count as well.
    QCOMPARE(last.body, QByteArray(R"({"allowPhoneSearch":true,"allowIdSearch":false})"));
    QCOMPARE(last.headers.value("content-type"), QByteArray("application/json"));

    // A refused profile request gives a null Json and does not raise, so callers have to test for
    // null before reading fields.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/user/info"), HttpReply::fail(401, QStringLiteral("x")));
    QVERIFY(wait(api.getUserInfo()).is_null());
}

JIXUN_TEST_MAIN(AccountServicesTest)
#include "account_services_test.moc"
