// The friend store against the local test server: the friend list, its table, and the
// friend frames arriving over a real link.
#include "store_fakes.h"
#include "stored_rows.h"
#include "test_support.h"

#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/db/conversation_dao.h"
#include "core/db/friend_dao.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/store/friend_store.h"
#include "core/ws/frame_sinks.h"
#include "friend_group_events.h"
#include "held_workers.h"
#include "link_round_trip.h"
#include "test_server.h"

#include <QSignalSpy>

namespace {

// The tests compare this with ids in ascending order, so they rely on friends() giving its keys in
// that order.
QList<qint64> cachedIds() { return FriendStore::instance().friends().keys(); }

// Reads the table directly, past the store's cache, for owner 7 alone. The rows are sorted because
// their order is of no interest, but duplicates are kept, so a friend stored twice would fail a
// comparison.
QList<qint64> tableIds()
{
    QList<qint64> ids;
    for (const Json &row : FriendDAO().loadAll(7))
        ids.append(json::int64(row, "friend_id"));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Builds a record as the server sends it, with names like "friendId", while the table's column is
// "friend_id". The remark is a Json value so that null can be passed as well as a text.
Json friendRecord(qint64 id, const char *name, const Json &remark)
{
    return Json{{"ownerId", 7}, {"friendId", id}, {"name", name}, {"remark", remark}, {"avatar", ""}, {"status", 1}};
}

} // namespace

// All tests share one store, one table and one signed-in session, user 7. They run in the order
// declared, and init() brings the data back to friends 42 and 99 before each row.
class FriendStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void syncReplacesCacheAndTable();
    void syncWritesOnlyWhatChanged_data();
    void syncWritesOnlyWhatChanged();
    void failedSyncKeepsCacheAndTable_data();
    void failedSyncKeepsCacheAndTable();
    void malformedIdsAreRefusedOneByOne();
    void displayNames_data();
    void displayNames();
    void remarkOnlyForCachedFriends();
    void displayNameFollowsTheList();
    void friendRequestNotifies();
    void friendAcceptedOpensTheConversation();
    void friendAcceptedNeedsTheFriendList_data();
    void friendAcceptedNeedsTheFriendList();
    void friendAcceptedFramesTogetherShareOneSync();
    void friendRemoveFailsTheRefusedMessage();
    void friendBlockedAddsTheLineOnly();
    void malformedFramesDoNothing();
    void signOutEmptiesTheStore();
    void freshLists();

private:
    // Counts list requests since the last clearLogs(), leaving out other paths, so that unrelated
    // traffic does not disturb freshLists().
    int listRequests() const
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.path == u"/api/friend/list";
        return n;
    }
    // Runs the event loop until the exact call text has been recorded, for up to ten seconds. It
    // returns the outcome instead of failing, so the caller must wrap it in QVERIFY.
    bool waitForCall(const QString &call)
    {
        return QTest::qWaitFor([&] { return m_chat.calls.contains(call); }, 10000);
    }

    TestServer m_server;
    // The server's starting state. A test may change m_server.state() freely because init() copies
    // this over it again.
    Json m_fixture;
    // Records the calls made to the chat side as text, in order, so a test can check which came
    // first and that nothing else was called.
    testsupport::RecordingChatCalls m_chat;
    testsupport::RecordingNotifications m_notices;
};

void FriendStoreTest::initTestCase()
{
    // Has to come before the sign-in below, which needs a running server to answer it.
    m_fixture = testsupport::startStoreServer(m_server, m_chat);
    QVERIFY(!m_fixture.is_null());
    NotificationService::setInstance(&m_notices);

    // Nobody signed in: nothing is read or asked.
    QSignalSpy changes(&FriendStore::instance(), &FriendStore::changed);
    // waitFor runs the event loop until the coroutine has ended, so a request or signal it might
    // cause would have shown up by the next lines.
    QCoro::waitFor(FriendStore::instance().preload());
    QCOMPARE(changes.count(), 0);
    QVERIFY(m_server.requests().isEmpty());

    QVERIFY(testsupport::signInAs(QStringLiteral("alice"), QStringLiteral("pw7")));
}

void FriendStoreTest::init()
{
    m_server.state() = m_fixture;
    // Brings cache and table back together from the restored server state, undoing what the
    // previous test left in either.
    QCoro::waitFor(FriendStore::instance().preload());
    QCOMPARE(cachedIds(), (QList<qint64>{42, 99}));
    // The logs are emptied after the preload. Its own list request would otherwise be counted in
    // tests that expect exactly one request or none.
    m_server.clearLogs();
    m_chat.calls.clear();
    m_notices.notices.clear();
}

void FriendStoreTest::cleanupTestCase()
{
    // The notification service was given the address of a member of this object. The services
    // outlive the test object, so both are reset before it is destroyed.
    ChatStoreCalls::setInstance(nullptr);
    NotificationService::setInstance(nullptr);
}

void FriendStoreTest::syncReplacesCacheAndTable()
{
    // The pair is written with the other user first, [99, 7], and must still count as a friendship
    // of user 7. Friend 42 is left out and so has to disappear from both places.
    m_server.state()["friendships"] = Json::array({Json::array({99, 7})});
    QSignalSpy changes(&FriendStore::instance(), &FriendStore::changed);
    QCoro::waitFor(FriendStore::instance().syncFromServer());
    QCOMPARE(cachedIds(), QList<qint64>{99});
    QCOMPARE(tableIds(), QList<qint64>{99});
    QCOMPARE(FriendStore::instance().getDisplayName(99), QStringLiteral("卡罗尔"));
    QVERIFY(!FriendStore::instance().isSyncing());
    // One signal for the whole sync, although a friend was removed, so listeners do not redraw for
    // each record.
    QCOMPARE(changes.count(), 1);

    // The table first, then the server: a preload sees the stored friends at once. The table
    // (names from outside may be megabytes) is read off the UI thread.
    FriendStore::instance().clear();
    // Keeps the worker threads occupied, so work handed to them cannot finish until release() is
    // called.
    testsupport::HeldWorkers workers;
    QVERIFY(workers.holding());
    auto preload = FriendStore::instance().preload();
    // The UI thread runs freely for 50 ms while the workers are held. Friends appearing now could
    // only have been read on this thread.
    QTest::qWait(50);
    QVERIFY2(cachedIds().isEmpty(), "the table was read on the UI thread");
    workers.release();
    QTRY_COMPARE(cachedIds(), QList<qint64>{99});
    // The preload goes on to the server after the table, so it is awaited to the end and does not
    // run on into the next test.
    QCoro::waitFor(std::move(preload));
}

void FriendStoreTest::syncWritesOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("expected");
    // These two records are the stored state each row starts from; "expected" lists the writes
    // needed to get from there to the given list.
    const Json bob = friendRecord(42, "鲍勃", nullptr);
    const Json carol = friendRecord(99, "卡罗尔", nullptr);
    const auto list = [](std::initializer_list<Json> records) {
        Json out = Json::array();
        for (const Json &r : records)
            out.push_back(r);
        return json::dump(out);
    };
    // A name may be a megabyte, and the list is fetched again and again: rows as they were
    // are not written again.
    QTest::newRow("the same list") << list({bob, carol}) << QStringList{};
    QTest::newRow("a name changed") << list({bob, friendRecord(99, "卡罗尔二", nullptr)}) << QStringList{"insert 99"};
    QTest::newRow("a remark set") << list({bob, friendRecord(99, "卡罗尔", "小卡")}) << QStringList{"insert 99"};
    // Leaving a friend out gives a single delete, and the row that stays is not written again.
    QTest::newRow("a friend gone") << list({carol}) << QStringList{"delete 42"};
    QTest::newRow("a friend added") << list({bob, carol, friendRecord(55, "丹", nullptr)}) << QStringList{"insert 55"};
    // Friend 99 is stored as "卡罗尔". The first record changes the name to "卡罗尔二", which is one
    // write, and the second changes it back, which is another. The end result equals the start,
    // yet two writes are expected.
    QTest::newRow("the last of two records wins")
        << list({bob, friendRecord(99, "卡罗尔二", nullptr), carol}) << QStringList{"insert 99", "insert 99"};
}

void FriendStoreTest::syncWritesOnlyWhatChanged()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, expected);
    const auto sync = [this](const Json &records) {
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), HttpReply::ok(records));
        QCoro::waitFor(FriendStore::instance().syncFromServer());
    };
    // Stores the starting rows before the watcher below exists, so these writes are not part of
    // what is compared.
    sync(Json::array({friendRecord(42, "鲍勃", nullptr), friendRecord(99, "卡罗尔", nullptr)}));
    // What the sync writes into the friend table, seen from the table itself, whichever
    // connection writes.
    const storedrows::TableWrites writes(QStringLiteral("im_friend_local"), QStringLiteral("friend_id"));
    const Json records = *json::parse(list);
    sync(records);
    // The order counts too, not just which rows were touched.
    QCOMPARE(writes.written(), expected);
    // The table holds the list as it came, its last record of a friend last.
    QMap<qint64, Json> last;
    // A later record of the same friend replaces the earlier one in the map, which is the rule the
    // table must follow. QMap gives its keys in ascending order, matching the sorted tableIds().
    for (const Json &r : records)
        last.insert(json::int64(r, "friendId"), r);
    QCOMPARE(tableIds(), last.keys());
    for (const Json &r : std::as_const(last)) {
        const std::optional<Json> row = FriendDAO().findByFriendId(json::int64(r, "friendId"));
        QVERIFY(row);
        // Both sides are read through the same helper, so a null remark in the list is compared
        // with its stored form on equal terms.
        QCOMPARE(json::str(*row, "name"), json::str(r, "name"));
        QCOMPARE(json::str(*row, "remark"), json::str(r, "remark"));
    }
}

void FriendStoreTest::failedSyncKeepsCacheAndTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The HTTP status is fine and the data is an empty list, so the code in the body has to be
    // looked at first. Otherwise this reply would remove all friends.
    QTest::newRow("code 500") << 200 << QByteArray(R"({"code":500,"message":"服务器错误","data":[]})");
    QTest::newRow("http 500") << 500 << QByteArray(R"({"code":500,"message":"boom"})");
    // The object looks like a single record, but it is not a list and must not be taken as one.
    QTest::newRow("data not a list") << 200 << QByteArray(R"({"code":200,"message":"ok","data":{"friendId":5}})");
    // Only "[]" empties the friends: a null or missing list is no answer.
    QTest::newRow("data null") << 200 << QByteArray(R"({"code":200,"message":"ok","data":null})");
    QTest::newRow("no data") << 200 << QByteArray(R"({"code":200,"message":"ok"})");
    // The second record lacks its owner: the whole batch fails after the table was cleared.
    QTest::newRow("failing batch") << 200
                                   << json::dump(Json{{"code", 200},
                                                      {"message", "ok"},
                                                      {"data", Json::array({friendRecord(42, "鲍勃", nullptr),
                                                                            Json{{"friendId", 55}, {"name", "x"}}})}});
}

void FriendStoreTest::failedSyncKeepsCacheAndTable()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), HttpReply::raw(status, body));
    QCoro::waitFor(FriendStore::instance().syncFromServer());
    // One request in total: a failed sync is not repeated on its own.
    QCOMPARE(m_server.requests().size(), 1);
    // In the failing batch, 42 is a good record, 55 is broken and 99 is absent. Both places must
    // still hold 42 and 99, so nothing of the batch may stay, not even its good part.
    QCOMPARE(cachedIds(), (QList<qint64>{42, 99}));
    QCOMPARE(tableIds(), (QList<qint64>{42, 99}));
    // The flag must fall after a failure as well, or the store would seem to be syncing for ever.
    QVERIFY(!FriendStore::instance().isSyncing());
}

void FriendStoreTest::malformedIdsAreRefusedOneByOne()
{
    // 2^64−1 would be stored as −1 and 1.5 as a real; an owner past 63 bits the same.
    Json list = Json::array({friendRecord(42, "鲍勃", nullptr), friendRecord(99, "卡罗尔", nullptr)});
    // Each bad record differs from a good one in a single id: too large, a fraction, zero, a text,
    // and finally a sound friend id 77 under an owner that is too large.
    for (const char *bad : {R"({"ownerId":7,"friendId":18446744073709551615})", R"({"ownerId":7,"friendId":1.5})",
                            R"({"ownerId":7,"friendId":0})", R"({"ownerId":7,"friendId":"abc"})",
                            R"({"ownerId":18446744073709551615,"friendId":77})"})
        list.push_back(*json::parse(QByteArray(bad)));
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), HttpReply::ok(list));
    QCoro::waitFor(FriendStore::instance().syncFromServer());
    // Unlike the failing batch above, the good records among the bad ones are kept.
    QCOMPARE(cachedIds(), (QList<qint64>{42, 99}));
    QCOMPARE(tableIds(), (QList<qint64>{42, 99}));
    // tableIds() asks for owner 7 and would miss a row stored under owner −1, which is what 2^64−1
    // becomes in a signed 64-bit column. Loading without an owner finds it.
    QCOMPARE(FriendDAO().loadAll().size(), 2); // rows of any owner
}

void FriendStoreTest::displayNames_data()
{
    QTest::addColumn<qint64>("uid");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");

    // Friend 42 has the remark "   " and the name " 鲍勃 ": the blank remark is passed over and the
    // name loses its outer blanks.
    QTest::newRow("blank remark gives the trimmed name") << qint64(42) << QString() << QStringLiteral("鲍勃");
    QTest::newRow("remark trimmed") << qint64(99) << QString() << QStringLiteral("小卡");
    // With neither remark nor name, a known friend gets the fallback just as a stranger does.
    QTest::newRow("null remark and empty name") << qint64(55) << QStringLiteral("用户55") << QStringLiteral("用户55");
    QTest::newRow("not a friend") << qint64(1234) << QStringLiteral("陌生人") << QStringLiteral("陌生人");
    QTest::newRow("not a friend, no fallback") << qint64(1234) << QString() << QString();
}

void FriendStoreTest::displayNames()
{
    QFETCH(qint64, uid);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    // The same list serves all rows; a row merely chooses the id to look up and the fallback to
    // pass.
    const Json list = Json::array({friendRecord(42, " 鲍勃 ", "   "), friendRecord(99, "卡罗尔", " 小卡 "),
                                   friendRecord(55, "", nullptr)});
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), HttpReply::ok(list));
    QCoro::waitFor(FriendStore::instance().syncFromServer());
    QCOMPARE(FriendStore::instance().getDisplayName(uid, fallback), expected);
}

void FriendStoreTest::remarkOnlyForCachedFriends()
{
    FriendStore &store = FriendStore::instance();
    QSignalSpy changes(&store, &FriendStore::changed);
    store.updateRemark(42, QStringLiteral("老鲍"));
    store.updateRemark(1234, QStringLiteral("无"));
    // Two calls but one signal: the one for 1234, who is not in the cache, is ignored without
    // telling anyone.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(store.getDisplayName(42), QStringLiteral("老鲍"));
    // The cache changes at once while the table may follow later, so the row is waited for.
    QTRY_COMPARE(json::str(*FriendDAO().findByFriendId(42), "remark"), QStringLiteral("老鲍"));
    // Ignoring a stranger also means that no row is created for them.
    QVERIFY(!FriendDAO().findByFriendId(1234));
}

void FriendStoreTest::displayNameFollowsTheList()
{
    // A name once read is not kept past a change of the list: a remark, a sync, a sign-out.
    FriendStore &store = FriendStore::instance();
    // Reading the name before the first change matters: a store that remembers names would do so
    // here and then give the old one below.
    QCOMPARE(store.getDisplayName(42), QStringLiteral("鲍勃"));
    store.updateRemark(42, QStringLiteral("老鲍"));
    QCOMPARE(store.getDisplayName(42), QStringLiteral("老鲍"));
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"),
                        HttpReply::ok(Json::array({friendRecord(42, "新名字", nullptr)})));
    QCoro::waitFor(store.syncFromServer());
    QCOMPARE(store.getDisplayName(42), QStringLiteral("新名字"));
    store.clear();
    // After clear() the friend is unknown again, so the fallback comes back and not the last name
    // read.
    QCOMPARE(store.getDisplayName(42, QStringLiteral("陌生人")), QStringLiteral("陌生人"));
}

void FriendStoreTest::friendRequestNotifies()
{
    serverevents::friendRequest(m_server, 99, 7);
    QTRY_VERIFY(FriendStore::instance().hasNewRequest());
    // Comparing the whole list shows that there is exactly one notice; its parts are joined by
    // "|".
    QCOMPARE(m_notices.notices,
             QStringList{QStringLiteral("好友请求|你收到一条新的好友请求|open_new_friend|1")});
}

void FriendStoreTest::friendAcceptedOpensTheConversation()
{
    // The client must first know 42 alone, or 99 would already be a friend when the frame arrives
    // and there would be no one new to greet.
    m_server.state()["friendships"] = Json::array({Json::array({7, 42})});
    QCoro::waitFor(FriendStore::instance().syncFromServer());
    // Raised so that the last check can see the accepted frame lower it.
    FriendStore::instance().setHasNewRequest(true);

    serverevents::friendAccepted(m_server, 7, 99);
    const qint64 conv = PrivateConvId(7, 99);
    QVERIFY(waitForCall(QStringLiteral("addSystemMessage(%1,你们已经互为好友，可以开始聊天啦,99)").arg(conv)));
    // The conversation must exist before the greeting is added to it, so this call has to come
    // first.
    QCOMPARE(m_chat.calls.first(), QStringLiteral("ensureConvExists(%1,99)").arg(conv));
    QCOMPARE(cachedIds(), (QList<qint64>{42, 99}));
    QCOMPARE(tableIds(), (QList<qint64>{42, 99}));
    QVERIFY(!FriendStore::instance().hasNewRequest());
}

void FriendStoreTest::friendAcceptedNeedsTheFriendList_data()
{
    QTest::addColumn<QByteArray>("userId");
    QTest::newRow("not in the list") << QByteArray("555");
    // No user can have this id, but the frame is well formed and is treated like that of a
    // stranger: it costs one sync and does nothing more.
    QTest::newRow("-1") << QByteArray("-1");
}

void FriendStoreTest::friendAcceptedNeedsTheFriendList()
{
    QFETCH(QByteArray, userId);
    FriendStore::instance().setHasNewRequest(true);
    // The id is put into the JSON as it stands, without quotes, so it arrives as a number.
    m_server.pushRaw(7, R"({"type":"FRIEND_ACCEPTED","data":{"userId":)" + userId + "}}");
    // Answered by a sync of the list, which does not name the id: no conversation, no greeting.
    QTRY_VERIFY_WITH_TIMEOUT(!FriendStore::instance().hasNewRequest(), 10000);
    // The lowered flag shows that the sync has ended. The round trip then gives a wrongly started
    // greeting the time to appear before the calls are checked.
    QVERIFY(testsupport::linkRoundTrip(m_server, 7));
    QVERIFY2(m_chat.calls.isEmpty(), qPrintable(m_chat.calls.join(u'\n')));
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().path, QStringLiteral("/api/friend/list"));
    QCOMPARE(cachedIds(), (QList<qint64>{42, 99}));
}

// Frames back to back (the same new friend twice, a friend already, a stranger, -1, 0, a text
// id) once crashed the client: the later ones waited on the store's change signal and were
// resumed twice. One sync serves them all and the new friend is greeted once, also when
// the same frames come again later.
void FriendStoreTest::friendAcceptedFramesTogetherShareOneSync()
{
    m_server.state()["friendships"] = Json::array({Json::array({7, 42})});
    QCoro::waitFor(FriendStore::instance().syncFromServer());
    // The server now knows the new friend 99 while the client does not, so the frames below bring
    // something the cache lacks.
    m_server.state()["friendships"] = Json::array({Json::array({7, 42}), Json::array({7, 99})});
    m_server.clearLogs();
    // The values go into the frame as raw JSON: "99" arrives as a number, while the one with inner
    // quotes arrives as text.
    const QList<QByteArray> ids{"99", "99", "42", "555", "-1", "0", "\"99\"", "99"};
    const QString greeting = QStringLiteral("addSystemMessage(%1,你们已经互为好友，可以开始聊天啦,99)").arg(PrivateConvId(7, 99));
    for (int round = 1; round <= 2; ++round) {
        FriendStore::instance().setHasNewRequest(true);
        for (const QByteArray &id : ids)
            m_server.pushRaw(7, R"({"type":"FRIEND_ACCEPTED","data":{"userId":)" + id + "}}");
        // The log is not emptied between the rounds, so the total equals the round number: eight
        // frames add one request each time.
        QTRY_VERIFY_WITH_TIMEOUT(!FriendStore::instance().hasNewRequest() && m_server.requests().size() == round, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_chat.calls.contains(greeting), 10000);
        QVERIFY(testsupport::linkRoundTrip(m_server, 7)); // whatever else those frames would do
        QCOMPARE(m_server.requests().size(), round);
        // The same two calls are expected after both rounds. In the second, 99 is a friend
        // already, so the frames add no call.
        QCOMPARE(m_chat.calls, (QStringList{QStringLiteral("ensureConvExists(%1,99)").arg(PrivateConvId(7, 99)), greeting}));
        QCOMPARE(cachedIds(), (QList<qint64>{42, 99}));
    }
}

void FriendStoreTest::friendRemoveFailsTheRefusedMessage()
{
    const qint64 conv = PrivateConvId(7, 42);
    // The message that the server will turn down. Its id is passed in the frame and is the link
    // back to the stored row.
    const QString refused = makeMsgId(7);
    Conversation c;
    c.convId = conv;
    c.ownerUid = 7;
    c.targetId = 42;
    // The conversation and a message still marked as sending are put straight into the tables, as
    // if user 7 had just written to 42.
    ConversationDAO().insertOrReplace(c);
    MessageDAO dao;
    dao.insert(MessageModel(refused, conv, 7, 42, QString(MessageType::Text), QStringLiteral(R"({"content":"在吗"})"),
                            1700000000000, QString(MessageStatus::Sending)));

    serverevents::friendRemove(m_server, 42, 7, refused);
    QVERIFY(waitForCall(QStringLiteral("setMessageStatus(%1,%2,failed)").arg(conv).arg(refused)));
    // The line telling of the lost friendship comes before the message is marked as failed, though
    // the test waits for the latter, being the later call.
    QCOMPARE(m_chat.calls.first(),
             QStringLiteral("addSystemMessage(%1,您已不是对方好友，将不能向对方发送消息,42)").arg(conv));
    // The stored message turns to failed as well. It is waited for because the write may land
    // after the recorded call.
    QTRY_COMPARE(dao.loadTail(conv).last().status, QStringLiteral("failed"));
    QCOMPARE(cachedIds(), QList<qint64>{99});
    QCOMPARE(tableIds(), QList<qint64>{99});
}

void FriendStoreTest::friendBlockedAddsTheLineOnly()
{
    serverevents::friendBlocked(m_server, 42, 7);
    QVERIFY(waitForCall(
        QStringLiteral("addSystemMessage(%1,已拉入黑名单，将不能向对方发送消息,42)").arg(PrivateConvId(7, 42))));
    // A single call, so no conversation is created and no message is marked, unlike for an
    // accepted or a removed friend.
    QCOMPARE(m_chat.calls.size(), 1);
    QVERIFY(m_server.requests().isEmpty()); // the friend list is not synced
    QCOMPARE(cachedIds(), (QList<qint64>{42, 99}));
}

void FriendStoreTest::malformedFramesDoNothing()
{
    // Three kinds of damage: the id is a text, the data is not an object, and the ids are absent.
    m_server.pushRaw(7, R"({"type":"FRIEND_ACCEPTED","data":{"userId":"99"}})");
    m_server.pushRaw(7, R"({"type":"FRIEND_BLOCKED","data":"42"})");
    m_server.pushRaw(7, R"({"type":"FRIEND_REMOVE","data":{"msgId":"1"}})");
    // The link carries on: a later frame is handled.
    serverevents::friendBlocked(m_server, 99, 7);
    QVERIFY(waitForCall(
        QStringLiteral("addSystemMessage(%1,已拉入黑名单，将不能向对方发送消息,99)").arg(PrivateConvId(7, 99))));
    // Only the line for the good frame was recorded. That frame was sent last, so the three before
    // it had arrived by then.
    QCOMPARE(m_chat.calls.size(), 1);
    QVERIFY(m_server.requests().isEmpty());
}

void FriendStoreTest::signOutEmptiesTheStore()
{
    FriendStore::instance().setHasNewRequest(true);
    // Signing out is all that is done here; the store has to empty itself without being asked to.
    QCoro::waitFor(AuthService::instance().logout());
    QVERIFY(FriendStore::instance().friends().isEmpty());
    QVERIFY(!FriendStore::instance().hasNewRequest());
    // The tests that follow need the session, so it is restored before this one ends.
    QVERIFY(testsupport::signInAs(QStringLiteral("alice"), QStringLiteral("pw7")));
}

// Nothing tells this client of a friend's new name or avatar. A link that comes back asks
// for the list (a session's first ready link follows the sign-in's own list and asks
// nothing); a fresh list asked for while one is under way, which may have left before the
// change, comes after it; asks meanwhile share one list.
void FriendStoreTest::freshLists()
{
    FriendStore &store = FriendStore::instance();
    // Signs in anew so that the next ready link is the first of its session, the one that must not
    // ask for the list.
    QVERIFY(testsupport::signInAs(QStringLiteral("alice"), QStringLiteral("pw7")));
    m_server.clearLogs();
    QVERIFY(testsupport::linkRoundTrip(m_server, 7));
    QCOMPARE(listRequests(), 0);

    m_server.dropSockets(7);
    // First waits for the link to go down. Checking for ready at once could still see the old link
    // and pass before the drop was noticed.
    QTRY_VERIFY_WITH_TIMEOUT(!WSClient::instance().isReady(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(listRequests(), 1, 10000);

    store.requestFreshList();
    store.requestFreshList();
    // Two asks in a row make one request, so the total goes from 1 to 2.
    QTRY_COMPARE_WITH_TIMEOUT(listRequests(), 2, 10000);
    QTRY_VERIFY(!store.isSyncing());

    // The silent server holds its reply, which keeps the third request under way for as long as
    // the test needs.
    m_server.setSilent(true);
    auto first = store.syncFromServer();
    QTRY_COMPARE(m_server.heldCount(), 1);
    store.requestFreshList();
    store.requestFreshList();
    m_server.setSilent(false);
    QCoro::waitFor(std::move(first));
    // The total is one for the returned link, one for the pair of asks, one for the held sync and
    // one for the pair made meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(listRequests(), 4, 10000);
    QTRY_VERIFY(!store.isSyncing());
    QVERIFY(testsupport::linkRoundTrip(m_server, 7));
    // Checked once more after a round trip, so that a fifth request, one for each of the two asks,
    // would be noticed.
    QCOMPARE(listRequests(), 4);
}

JIXUN_TEST_MAIN(FriendStoreTest)
#include "friend_store_test.moc"
