// The group store against the local test server: the group list and its table, one
// group's members, the member requests, and every GROUP_EVENT arriving over a real link.
#include "store_fakes.h"
#include "stored_rows.h"
#include "test_support.h"

#include "core/api/reply_body.h"
#include "core/app/server_config.h"
#include "core/auth/token_storage.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/group_dao.h"
#include "core/store/group_store.h"
#include "core/ws/frame_sinks.h"
#include "friend_group_events.h"
#include "held_workers.h"
#include "test_server.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <memory>

namespace {

// Most steps use this group. Its number is also spelled out in expected texts such as
// "deleteConversation(3001)" and "groupId=3001&memberIds=42%2C99", so a new value here has to be
// carried into those strings too.
constexpr qint64 kGroup = 3001;

// The ids come in the order keys() gives them. The comparison with several ids in
// listWritesOnlyWhatChanged expects them ascending.
QList<qint64> cachedGroupIds() { return GroupStore::instance().groups().keys(); }

// Reads the database itself, past the store's cache, so a step can tell a list that was only shown
// from one that was also saved. Rows carry "group_id", while the server's records carry "groupId".
QList<qint64> tableGroupIds()
{
    QList<qint64> ids;
    for (const Json &row : GroupDAO().loadAll())
        ids.append(json::int64(row, "group_id"));
    // Sorted so that the comparisons do not depend on the order in which loadAll() gives the rows.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Maps user id to role as the member table has it. A row without a role shows as -1, which no step
// expects, so it cannot pass for an ordinary member's 0. The map orders by user id, so keys() can
// be compared with a fixed list.
QMap<qint64, qint64> tableRoles(qint64 groupId)
{
    QMap<qint64, qint64> roles;
    for (const Json &m : GroupDAO().findLocalMembers(groupId))
        roles.insert(json::int64(m, "user_id"), json::int64(m, "role", -1));
    return roles;
}

// The same map as tableRoles, taken from the store's cache, so that one expected value checks both
// places.
QMap<qint64, qint64> cachedRoles(qint64 groupId)
{
    QMap<qint64, qint64> roles;
    // The cache may hold records as the server sent them ("userId") or rows read back from the
    // table ("user_id"), so the key is chosen for each record.
    for (const Json &m : GroupStore::instance().getMembers(groupId))
        roles.insert(json::int64(m, m.contains("user_id") ? "user_id" : "userId"), json::int64(m, "role", -1));
    return roles;
}

QString tableField(qint64 groupId, const char *column)
{
    const auto row = GroupDAO().findLocalGroup(groupId);
    if (!row)
        return QStringLiteral("<none>");
    const Json &v = (*row)[column];
    return v.is_string() ? json::toQString(v.get<std::string>()) : json::toQString(v.dump());
}

// Two groups of the user's, as the group list gives them.
Json listedGroups()
{
    // The second record has no notice on purpose: steps that compare notices have to cope with a
    // record that lacks one.
    return Json::array({Json{{"groupId", kGroup}, {"name", "测试群"}, {"ownerId", 7}, {"notice", "公告"}},
                        Json{{"groupId", 3002}, {"name", "第二群"}, {"ownerId", 42}}});
}

} // namespace

// Qt Test runs initTestCase once, then init before each test function and each of its data rows,
// and cleanupTestCase at the end. The steps share one server, one signed-in user and the
// process-wide GroupStore and database, so init must undo whatever a step changes in them.
class GroupStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void preloadShowsTableThenServer();
    void preloadReadsTheTableOnAWorker();
    void failedRefreshKeepsState_data();
    void failedRefreshKeepsState();
    void refreshSkipsRecordsWithoutId();
    void listWritesOnlyWhatChanged_data();
    void listWritesOnlyWhatChanged();
    void replyParsedAfterSignOutWritesNothing();
    void memberLookups();
    void refreshWithoutNewsTellsNobody_data();
    void refreshWithoutNewsTellsNobody();
    void refreshStoresWhatChanged_data();
    void refreshStoresWhatChanged();
    void memberRequests();
    void groupCreated();
    void nameAvatarNotice();
    void addAndRemoveMembers();
    void adminsAndOwner();
    void setAdminWithoutCachedMembers();
    void quitMember();
    void removalOfTheUser_data();
    void removalOfTheUser();
    void disband();

private:
    // Sends a GROUP_EVENT about kGroup through the server, so it reaches the store over the link
    // and not by a direct call. It returns before the event is handled: wait for its effect with
    // waitForCall or a QTRY macro. The signature differs from QObject::event, so it overrides
    // nothing.
    void event(const QString &name, const Json &extra) { serverevents::groupEvent(m_server, kGroup, name, extra); }
    // Looks through every call recorded since m_chat.calls was last cleared, so a call left from
    // an earlier event satisfies it at once. Clear the list before waiting for the same text a
    // second time. The wait keeps the event loop turning, which the link needs to deliver
    // anything.
    bool waitForCall(const QString &call)
    {
        return QTest::qWaitFor([&] { return m_chat.calls.contains(call); }, 10000);
    }
    // The work nobody awaits (the refresh behind an opening) is over once every API call
    // was answered and dealt with.
    static bool callsDone()
    {
        // Also true at once when no call has been started, so it tells that things are quiet, not
        // that a refresh took place. Steps that need the latter look at the server's request log
        // as well.
        return QTest::qWaitFor([] { return replybody::Turns::instance().callsUnderWay() == 0; }, 20000);
    }
    // Brings kGroup and its members 7, 42 and 99 into the store. As init has emptied the table,
    // they have to come from the server. The request log is cleared afterwards so that later
    // checks do not meet the requests made here.
    void openGroup()
    {
        QCoro::waitFor(GroupStore::instance().ensureGroupCached(kGroup));
        QCOMPARE(GroupStore::instance().getMembers(kGroup).size(), 3);
        m_server.clearLogs();
    }

    // Steps edit its state directly to make the next replies differ, and queue single replies for
    // the cases that state cannot produce.
    TestServer m_server;
    // The server's state as it was at the start. init copies it back before each step, so it must
    // not be changed itself.
    Json m_fixture;
    // Stands in for the chat store: it writes down the calls the group store makes, keeps the
    // events handed over, and its active field says which chat counts as open.
    testsupport::RecordingChatCalls m_chat;
};

void GroupStoreTest::initTestCase()
{
    // memberRequests compares the text of the request bodies, so the server has to keep them.
    m_server.setLogBodies(true);
    m_fixture = testsupport::startStoreServer(m_server, m_chat);
    QVERIFY(!m_fixture.is_null());
    // Alice is user 7: an event that names 7 is about the signed-in user, one that names 42 or 99
    // is about somebody else.
    QVERIFY(testsupport::signInAs(QStringLiteral("alice"), QStringLiteral("pw7")));
}

void GroupStoreTest::init()
{
    // A refresh the previous step left running would take this step's queued reply.
    QVERIFY(callsDone());
    // Steps change names, notices and member lists in the live state, so it starts again from the
    // untouched copy.
    m_server.state() = m_fixture;
    // Cleared only after callsDone(), since a refresh still running could fill the cache again.
    GroupStore::instance().clear();
    // Both deletions run under one hold of the database lock, so no other user of that lock gets
    // between them. Member rows are removed for kGroup alone.
    DBHelper::instance().withLock([] {
        GroupDAO dao;
        dao.clear();
        dao.clearMembers(kGroup);
    });
    // The logs are emptied last, so a step's counts and its requests().first() start from its own
    // work.
    m_server.clearLogs();
    m_chat.calls.clear();
    m_chat.groupEvents.clear();
    m_chat.active = 0;
}

// m_chat is a member of this object, so the global pointer has to be reset before the object goes
// away.
void GroupStoreTest::cleanupTestCase() { ChatStoreCalls::setInstance(nullptr); }

// Group 5000 exists only in the table and 3001 only on the server, so the id alone tells which
// source the store is showing. Awaiting preload() covers the table part; the server's list follows
// by itself.
void GroupStoreTest::preloadShowsTableThenServer()
{
    GroupDAO().insertOrReplaceAll({Json{{"groupId", 5000}, {"name", "旧群"}}});
    QSignalSpy changes(&GroupStore::instance(), &GroupStore::changed);
    QCoro::waitFor(GroupStore::instance().preload());
    QCOMPARE(cachedGroupIds(), QList<qint64>{5000});
    // One signal for the table here, and a second one for the server's list below.
    QCOMPARE(changes.count(), 1);
    // Has to poll, because preload() does not wait for the server. The table is then compared
    // without a wait: by the time the store shows the list, it must be saved.
    QTRY_COMPARE(cachedGroupIds(), QList<qint64>{kGroup});
    QCOMPARE(tableGroupIds(), QList<qint64>{kGroup});
    QCOMPARE(json::str(*GroupStore::instance().getGroup(kGroup), "name"), QStringLiteral("测试群"));
    QCOMPARE(changes.count(), 2);
}

// The table (names and notices from outside may be megabytes) is read off the UI thread; a
// sign-out while it is read leaves nothing of it in the store.
void GroupStoreTest::preloadReadsTheTableOnAWorker()
{
    GroupDAO().insertOrReplaceAll({Json{{"groupId", 5000}, {"name", "旧群"}}});
    {
        // With the workers held, a read handed to one of them cannot finish. If group 5000 shows
        // up during the 50 ms wait, it was read on this thread.
        testsupport::HeldWorkers workers;
        QVERIFY(workers.holding());
        // A QCoro task starts running when it is called, so the read is already asked for here,
        // before anything awaits it.
        auto preload = GroupStore::instance().preload();
        QTest::qWait(50);
        QVERIFY2(cachedGroupIds().isEmpty(), "the table was read on the UI thread");
        workers.release();
        QCoro::waitFor(std::move(preload));
        QCOMPARE(cachedGroupIds(), QList<qint64>{5000});
    }
    // Group 5000 is in the cache from the first half and would hide whether the second half adds
    // it again.
    GroupStore::instance().clear();
    {
        testsupport::HeldWorkers workers;
        QVERIFY(workers.holding());
        auto preload = GroupStore::instance().preload();
        // Falls between the start of the read and its end. The rows read belong to the session
        // that was cleared, so preload() has to drop them when it resumes.
        GroupStore::instance().clear(); // signed out, or the same user again
        workers.release();
        QCoro::waitFor(std::move(preload));
        QVERIFY(cachedGroupIds().isEmpty());
        // Gives a late fill time to show itself: the cache must still be empty afterwards, with
        // neither the table's 5000 nor a refreshed 3001.
        QTest::qWait(100);
        QVERIFY(cachedGroupIds().isEmpty());
    }
}

void GroupStoreTest::failedRefreshKeepsState_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logLine");

    // The HTTP exchange succeeds and the code in the body refuses. Its log line carries the
    // server's message, while the other two rows share one line for a sync that failed.
    QTest::newRow("code 500") << 200 << QByteArray(R"({"code":500,"message":"服务器错误"})")
                              << QStringLiteral("[GroupStore] 群列表未更新: 服务器错误");
    QTest::newRow("http 500") << 500 << QByteArray("{}") << QStringLiteral("❌ GroupStore preload 后台同步失败");
    // The second record has no name: the batch fails after the table was cleared.
    QTest::newRow("failing batch")
        << 200 << QByteArray(R"({"code":200,"data":[{"groupId":3001,"name":"测试群"},{"groupId":3002}]})")
        << QStringLiteral("❌ GroupStore preload 后台同步失败");
}

// The table holds 5000, which no reply contains, so both the cache and the table show whether the
// failed refresh touched them. For the failing batch this means that clearing the table and
// inserting the first record must be undone together.
void GroupStoreTest::failedRefreshKeepsState()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, logLine);
    GroupDAO().insertOrReplaceAll({Json{{"groupId", 5000}, {"name", "旧群"}}});
    // Queued before preload(), which starts the request that is to take this reply.
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/list"), HttpReply::raw(status, body));
    testsupport::LogCapture log;
    QCoro::waitFor(GroupStore::instance().preload());
    // A failed refresh changes nothing that could be waited for, so the log line marks the moment
    // when it is over.
    QTRY_VERIFY(log.contains(logLine));
    QCOMPARE(cachedGroupIds(), QList<qint64>{5000});
    QCOMPARE(tableGroupIds(), QList<qint64>{5000});
}

// A record without an id, or with text such as "abc" for one, is left out and the rest of the list
// is kept: of three records only 3001 arrives. A missing name is treated differently and fails the
// whole batch, as failedRefreshKeepsState shows.
void GroupStoreTest::refreshSkipsRecordsWithoutId()
{
    const Json list = Json::array({Json{{"name", "无 id"}}, Json{{"groupId", "abc"}, {"name", "坏 id"}},
                                   Json{{"groupId", 3001}, {"name", "测试群"}}});
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/list"), HttpReply::ok(list));
    QCoro::waitFor(GroupStore::instance().preload());
    QTRY_COMPARE(cachedGroupIds(), QList<qint64>{kGroup});
    QCOMPARE(tableGroupIds(), QList<qint64>{kGroup});
}

void GroupStoreTest::listWritesOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<qint64>("rowsWritten");
    // Takes the record by value, so the change is made to a copy, and first and second stay as
    // they were for the other rows.
    const auto with = [](Json record, const char *key, const char *value) {
        record[key] = value;
        return record;
    };
    const Json first = listedGroups()[0];
    const Json second = listedGroups()[1];
    // Turns the records into the text of a list, kept in the data table as bytes. The step parses
    // it again before queueing it.
    const auto list = [](std::initializer_list<Json> records) {
        Json out = Json::array();
        for (const Json &r : records)
            out.push_back(r);
        return json::dump(out);
    };
    // A name and a notice may be megabytes, and the list is fetched again and again: rows as
    // they were are not written again.
    QTest::newRow("the same list") << list({first, second}) << qint64(0);
    QTest::newRow("a name changed") << list({first, with(second, "name", "改过的")}) << qint64(1);
    QTest::newRow("a notice changed") << list({with(first, "notice", "改过的"), second}) << qint64(1);
    // The deleted row counts as the one row written; the group that stays must not add to the
    // count.
    QTest::newRow("a group gone") << list({first}) << qint64(1);
    QTest::newRow("a group added") << list({first, second, Json{{"groupId", 3003}, {"name", "第三群"}}}) << qint64(1);
}

// Loads the two listed groups, then fetches a second list and counts the table rows that the
// second one touched. With "a name changed", 3001 is the same and 3002 differs, so the count is 1.
void GroupStoreTest::listWritesOnlyWhatChanged()
{
    QFETCH(QByteArray, list);
    QFETCH(qint64, rowsWritten);
    GroupStore &store = GroupStore::instance();
    // The table, then the list: the store tells of each.
    const auto refresh = [&](const Json &records) {
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/list"), HttpReply::ok(records));
        QSignalSpy changes(&store, &GroupStore::changed);
        QCoro::waitFor(store.preload());
        // Polls for the second signal, which belongs to the server's list. After it the refresh
        // has reached the store, and the table can be counted and compared.
        QTRY_COMPARE(changes.count(), 2);
    };
    refresh(listedGroups());
    // The rows written, counted by the table itself, whichever connection writes.
    const storedrows::TableWrites writes(QStringLiteral("im_group_local"), QStringLiteral("group_id"));
    const Json records = *json::parse(list);
    refresh(records);
    QCOMPARE(qint64(writes.written().size()), rowsWritten);
    // The table and the store hold the list as it came.
    QList<qint64> ids;
    // The ids are collected in the list's order and later compared with the sorted table ids, so
    // the lists in the data rows must be in ascending order.
    for (const Json &r : records) {
        const qint64 id = json::int64(r, "groupId");
        ids.append(id);
        QCOMPARE(tableField(id, "name"), json::str(r, "name"));
        QCOMPARE(json::str(*store.getGroup(id), "name"), json::str(r, "name"));
        // Group 3002 has no notice in its record, so there is nothing to compare for it.
        if (r.contains("notice"))
            QCOMPARE(tableField(id, "notice"), json::str(r, "notice"));
    }
    QCOMPARE(tableGroupIds(), ids);
    QCOMPARE(cachedGroupIds(), ids);
}

void GroupStoreTest::replyParsedAfterSignOutWritesNothing()
{
    // A list of some megabytes: its parse outlasts the sign-out that follows its arrival.
    Json list = Json::array();
    // The ids run from 100000 to 249999 and do not include 3001, so whatever is left of this list
    // stands out from the server's own one.
    for (int i = 0; i < 150000; ++i)
        list.push_back(Json{{"groupId", 100000 + i}, {"name", "外来的群"}, {"ownerId", 42}, {"notice", ""}});
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/list"), HttpReply::ok(list));
    testsupport::LogCapture log;
    QCoro::waitFor(GroupStore::instance().preload());
    // Waits for a status on the logged request, which shows that it was answered and not just
    // received. Signing out earlier would test a request without a reply instead of a reply still
    // being parsed.
    QTRY_VERIFY(std::any_of(m_server.requests().cbegin(), m_server.requests().cend(), [](const LoggedRequest &r) {
        return r.path == QLatin1String("/api/group/list") && r.status != 0;
    }));
    QCoro::waitFor(AuthService::instance().logout());
    QVERIFY(callsDone()); // the list, parsed and handed over after the sign-out
    QVERIFY(cachedGroupIds().isEmpty());
    // Dropping the late list is the expected course and must not be logged as a failure.
    QVERIFY2(!log.contains(QStringLiteral("❌")), qPrintable(log.lines().join(u'\n')));
    // The same user again: the list the server gives now, none of the one that came late.
    QVERIFY(testsupport::signInAs(QStringLiteral("alice"), QStringLiteral("pw7")));
    QCoro::waitFor(GroupStore::instance().preload());
    QTRY_COMPARE(cachedGroupIds(), QList<qint64>{kGroup});
    QCOMPARE(tableGroupIds(), QList<qint64>{kGroup});
}

// Goes through the lookups before a load, after one and after a forced refresh. An unknown group
// gives an empty list and an empty name, and an unknown user such as 1234 gives no member.
void GroupStoreTest::memberLookups()
{
    GroupStore &store = GroupStore::instance();
    QVERIFY(store.getMembers(kGroup).isEmpty());
    QCOMPARE(store.getMemberName(kGroup, 42), QString());

    // From the stored rows, and after a forced refresh.
    openGroup();
    QCOMPARE(store.getMemberName(kGroup, 42), QStringLiteral("鲍勃"));
    QCoro::waitFor(store.ensureGroupCached(kGroup, true));
    QCOMPARE(store.getMemberName(kGroup, 42), QStringLiteral("鲍勃"));
    QCOMPARE(json::str(*store.findMember(kGroup, 99), "nickname"), QStringLiteral("卡罗尔"));
    QVERIFY(!store.findMember(kGroup, 1234));
    QCOMPARE(json::str(*store.getGroup(kGroup), "name"), QStringLiteral("测试群"));

    // Loads under way when the store is cleared (a sign-out, then the same user again) drop
    // what they read instead of filling the new session's cache.
    store.clear();
    // Both loads start here and are awaited only after the second clear(), so they finish in a
    // session other than the one they began in.
    auto members = store.loadMembers(kGroup);
    auto group = store.ensureGroupCached(kGroup, true);
    store.clear();
    QCoro::waitFor(std::move(members));
    QCoro::waitFor(std::move(group));
    QVERIFY(store.getMembers(kGroup).isEmpty());
    QVERIFY(!store.getGroup(kGroup));
}

// The two flags give four cases: a plain or a forced opening, each with the record left by an
// earlier opening or by the group list in the cache.
void GroupStoreTest::refreshWithoutNewsTellsNobody_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("afterList"); // the cache holds the group list's record
    QTest::newRow("opening the chat") << false << false;
    QTest::newRow("opening the drawer") << true << false;
    QTest::newRow("opening the chat after the group list") << false << true;
    QTest::newRow("opening the drawer after the group list") << true << true;
}

void GroupStoreTest::refreshWithoutNewsTellsNobody()
{
    // Every opening of a group's chat or drawer refreshes it: when nothing changed, nothing is
    // written and no view reads the group again (a name, notice and members' names of
    // megabytes were written, read back and copied for each title and row).
    QFETCH(bool, forced);
    QFETCH(bool, afterList);
    openGroup();
    GroupStore &store = GroupStore::instance();
    // Proves that a refresh really asked the server since the log was last cleared. Without it,
    // zero signals and zero writes would also fit a refresh that never ran.
    const auto refreshed = [this] {
        return std::any_of(m_server.requests().cbegin(), m_server.requests().cend(), [](const LoggedRequest &r) {
            return r.path == QLatin1String("/api/group/members") && r.status != 0;
        });
    };
    QCoro::waitFor(store.ensureGroupCached(kGroup)); // the stored rows replace the server's records
    QVERIFY(callsDone());
    QVERIFY(refreshed());
    if (afterList) {
        QCoro::waitFor(store.preload());
        // A record from the list carries "groupId" where a stored row carries "group_id". Waiting
        // for that key makes sure the list's form is in the cache, so the refresh has to find the
        // two forms equal.
        QTRY_VERIFY(store.getGroup(kGroup) && store.getGroup(kGroup)->contains("groupId"));
    }
    m_server.clearLogs();
    // The spy and the write count start only once the preparations are over, as those do signal
    // and write.
    QSignalSpy changes(&store, &GroupStore::changed);
    const qint64 written = DBHelper::instance().changeCount();
    QCoro::waitFor(store.ensureGroupCached(kGroup, forced));
    // An opening that is not forced may return before its refresh has ended, so the counts below
    // are read only when no call is left.
    QVERIFY(callsDone());
    QVERIFY(refreshed());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(DBHelper::instance().changeCount(), written);

    (*m_server.groupById(kGroup))["notice"] = "新公告";
    m_server.clearLogs();
    QCoro::waitFor(store.ensureGroupCached(kGroup, forced));
    // The counterpart of the zero above: after one change on the server, the same opening must
    // signal exactly once, and both the store and the table must have the new notice.
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(json::str(*store.getGroup(kGroup), "notice"), QStringLiteral("新公告"));
    QCOMPARE(tableField(kGroup, "notice"), QStringLiteral("新公告"));
    QVERIFY(refreshed());
}

void GroupStoreTest::refreshStoresWhatChanged_data()
{
    QTest::addColumn<QString>("change");
    // The difference in the database's change count. It covers all tables and counts deletions, so
    // "member left" comes to 2: one member row removed and one group row updated.
    QTest::addColumn<qint64>("rowsWritten");
    QTest::newRow("name") << QStringLiteral("name") << qint64(1);
    QTest::newRow("notice") << QStringLiteral("notice") << qint64(1);
    QTest::newRow("member's name") << QStringLiteral("nickname") << qint64(1);
    QTest::newRow("member left") << QStringLiteral("left") << qint64(2); // the member, the group's count
}

void GroupStoreTest::refreshStoresWhatChanged()
{
    // A refresh writes only the rows that differ from the cache (each may hold megabytes):
    // what changed on the server must still reach both the table and the store.
    QFETCH(QString, change);
    QFETCH(qint64, rowsWritten);
    openGroup();
    GroupStore &store = GroupStore::instance();
    QCoro::waitFor(store.ensureGroupCached(kGroup)); // the cache now holds the stored rows
    QVERIFY(callsDone());
    // A reference into the server's live state, so what is changed through it appears in the next
    // replies.
    Json &group = *m_server.groupById(kGroup);
    // The last entry of the member list. The same person is renamed in one case and removed in
    // another.
    const qint64 other = json::intOpt(group["members"].back()).value_or(0);
    // For these two cases the data value is also the record's key. A nickname belongs to the
    // user's record and not to the group's, hence the separate branch.
    if (change == QLatin1String("name") || change == QLatin1String("notice"))
        group[json::toStd(change)] = "改过的";
    else if (change == QLatin1String("nickname"))
        (*m_server.userById(other))["nickname"] = "改过的";
    else
        group["members"].erase(group["members"].size() - 1);
    QSignalSpy changes(&store, &GroupStore::changed);
    // Read just before the refresh, so the writes of openGroup() and of the second opening stay
    // out of the difference.
    const qint64 written = DBHelper::instance().changeCount();
    QCoro::waitFor(store.ensureGroupCached(kGroup));
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(DBHelper::instance().changeCount() - written, rowsWritten);

    GroupDAO dao;
    const std::optional<Json> row = dao.findLocalGroup(kGroup);
    QVERIFY(row);
    const QList<Json> rows = dao.findLocalMembers(kGroup);
    // Three members less one: two rows are left, and the count in the table and in the cache must
    // both follow to 2.
    if (change == QLatin1String("left")) {
        QCOMPARE(store.getMembers(kGroup).size(), 2);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(json::intOpt((*row)["member_count"]), std::optional<qint64>(2));
        QCOMPARE(json::intOpt((*store.getGroup(kGroup))["member_count"]), std::optional<qint64>(2));
    } else if (change == QLatin1String("nickname")) {
        QCOMPARE(store.getMemberName(kGroup, other), QStringLiteral("改过的"));
        const auto stored = std::find_if(rows.cbegin(), rows.cend(),
                                         [other](const Json &m) { return json::intOpt(m["user_id"]) == other; });
        QVERIFY(stored != rows.cend());
        QCOMPARE(json::str(*stored, "nickname"), QStringLiteral("改过的"));
    } else {
        QCOMPARE(json::str(*row, json::toStd(change).c_str()), QStringLiteral("改过的"));
        QCOMPARE(json::str(*store.getGroup(kGroup), json::toStd(change).c_str()), QStringLiteral("改过的"));
        // Writing a new name or notice must leave the rest of the group's row as it was, here the
        // count of 3.
        QCOMPARE(json::intOpt((*row)["member_count"]), std::optional<qint64>(3));
    }
}

// An empty list of ids gives false and sends nothing. Otherwise the ids go out as one form field,
// joined by commas that are percent-encoded: 42 and 99 become "42%2C99".
void GroupStoreTest::memberRequests()
{
    GroupStore &store = GroupStore::instance();
    QVERIFY(!QCoro::waitFor(store.removeMembers(kGroup, {})));
    QVERIFY(!QCoro::waitFor(store.inviteMembers(kGroup, {})));
    QVERIFY(m_server.requests().isEmpty());

    // The first request after each call is the form; the members' events follow it.
    QVERIFY(QCoro::waitFor(store.removeMembers(kGroup, {42, 99})));
    QCOMPARE(m_server.requests().first().body, QByteArray("groupId=3001&memberIds=42%2C99"));
    QCOMPARE(m_server.requests().first().headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // The event has to arrive before the log is cleared: requests that follow it could otherwise
    // land in the new log and be taken for the invitation by requests().first().
    QVERIFY(waitForCall(QStringLiteral("systemLine(REMOVE_MEMBER)")));
    m_server.clearLogs();
    // User 99 was removed just above and can therefore be invited again.
    QVERIFY(QCoro::waitFor(store.inviteMembers(kGroup, {99})));
    QCOMPARE(m_server.requests().first().body, QByteArray("groupId=3001&inviteeIds=99"));
    QVERIFY(waitForCall(QStringLiteral("systemLine(ADD_MEMBER)")));

    testsupport::LogCapture log;
    // User 7 owns the group, and the server refuses. The call gives false, and the server's reason
    // ends up in the log.
    QVERIFY(!QCoro::waitFor(store.removeMembers(kGroup, {7})));
    QVERIFY(log.contains(QStringLiteral("❌ 移除失败: 没有权限移除该成员")));
}

// A group the store does not know yet, so the event is sent with its own id and not through
// event(), which is tied to kGroup.
void GroupStoreTest::groupCreated()
{
    serverevents::groupEvent(m_server, 4001, QStringLiteral("GROUP_CREATED"),
                             Json{{"groupId", 4001}, {"name", "新群"}, {"ownerId", 7}, {"avatar", "/a.png"},
                                  {"timestamp", 1700000001234}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(GROUP_CREATED)")));
    // The order matters: the chat store reloads its cache first, and the system line comes after
    // that.
    QCOMPARE(m_chat.calls.first(), QStringLiteral("loadLocalCache()"));
    QCOMPARE(tableField(4001, "name"), QStringLiteral("新群"));
    // The event's timestamp becomes the row's creation time, unchanged.
    QCOMPARE(tableField(4001, "created_at"), QStringLiteral("1700000001234"));
    // The event brought no notice, and the column holds an empty string: a null would read "null"
    // here.
    QCOMPARE(tableField(4001, "notice"), QString());
}

void GroupStoreTest::nameAvatarNotice()
{
    // The group has to be in the cache, as the steps below read the changed fields from the store
    // too.
    QCoro::waitFor(GroupStore::instance().preload());
    QTRY_COMPARE(cachedGroupIds(), QList<qint64>{kGroup});
    Conversation c;
    c.convId = kGroup;
    c.ownerUid = 7;
    c.type = 2;
    c.targetId = kGroup;
    c.name = QStringLiteral("测试群");
    ConversationDAO().insertOrReplace(c);

    // An empty name is ignored entirely.
    event(QStringLiteral("NAME_UPDATE"), Json{{"name", ""}, {"nickname", "爱丽丝"}});
    event(QStringLiteral("NAME_UPDATE"), Json{{"name", "改名了"}, {"nickname", "爱丽丝"}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(NAME_UPDATE)")));
    // Comparing the whole list shows two things: the event with the empty name caused no call, and
    // the rename comes before the system line.
    QCOMPARE(m_chat.calls, (QStringList{QStringLiteral("updateConversationName(3001,改名了)"),
                                        QStringLiteral("systemLine(NAME_UPDATE)")}));
    QCOMPARE(json::str(m_chat.groupEvents.first()["extra"], "name"), QStringLiteral("改名了"));
    // The call to the chat store can be recorded before the row is written, so the table is
    // polled.
    QTRY_COMPARE(tableField(kGroup, "name"), QStringLiteral("改名了"));
    // The chat store's write waits behind the group write on the writer thread.
    QTRY_COMPARE(ConversationDAO().findById(kGroup)->name, QStringLiteral("改名了"));
    QCOMPARE(json::str(*GroupStore::instance().getGroup(kGroup), "name"), QStringLiteral("改名了"));

    m_chat.calls.clear();
    testsupport::LogCapture log;
    event(QStringLiteral("AVATAR_UPDATE"), Json{{"avatar", "/g.png"}, {"nickname", "爱丽丝"}});
    // An avatar change adds no system line, so this call is what marks the event as handled.
    QVERIFY(waitForCall(QStringLiteral("updateConvFields(3001,avatar=/g.png)")));
    QTRY_COMPARE(json::str(*GroupStore::instance().getGroup(kGroup), "avatar"), QStringLiteral("/g.png"));
    QTRY_COMPARE(tableField(kGroup, "avatar"), QStringLiteral("/g.png"));
    QVERIFY(log.contains(QStringLiteral("📢 群 3001 头像已更新 by 爱丽丝")));

    event(QStringLiteral("NOTICE_UPDATE"), Json{{"notice", "明天开会"}, {"nickname", "爱丽丝"}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(NOTICE_UPDATE)")));
    QTRY_COMPARE(tableField(kGroup, "notice"), QStringLiteral("明天开会"));
    QCOMPARE(json::str(*GroupStore::instance().getGroup(kGroup), "notice"), QStringLiteral("明天开会"));
    // Avatar changes add no line.
    QCOMPARE(m_chat.calls.filter(QStringLiteral("systemLine")), QStringList{QStringLiteral("systemLine(NOTICE_UPDATE)")});
}

void GroupStoreTest::addAndRemoveMembers()
{
    openGroup();
    testsupport::LogCapture log;
    event(QStringLiteral("REMOVE_MEMBER"),
          Json{{"removedMembers", {42, 99}}, {"operatorName", "爱丽丝"}, {"removedInfo", Json::array()}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(REMOVE_MEMBER)")));
    QVERIFY(log.contains(QStringLiteral("[GroupStore] 移除成员 2 人")));
    // The table is polled while the cache is compared at once: by the time the system line is
    // recorded the cache must have changed, but the write may still be on its way.
    QTRY_COMPARE(tableRoles(kGroup).keys(), QList<qint64>{7});
    QCOMPARE(cachedRoles(kGroup).keys(), QList<qint64>{7});
    // The count in the group's row has to follow the member rows: three less two gives 1, and the
    // member added below makes it 2.
    QTRY_COMPARE(tableField(kGroup, "member_count"), QStringLiteral("1"));

    event(QStringLiteral("ADD_MEMBER"),
          Json{{"addedMembers", Json::array({Json{{"userId", 99}, {"nickname", "卡罗尔"}, {"role", 0}}})},
               {"inviterName", "爱丽丝"}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(ADD_MEMBER)")));
    QTRY_COMPARE(tableRoles(kGroup).keys(), (QList<qint64>{7, 99}));
    QCOMPARE(cachedRoles(kGroup).keys(), (QList<qint64>{7, 99}));
    QTRY_COMPARE(tableField(kGroup, "member_count"), QStringLiteral("2"));
    QCOMPARE(GroupStore::instance().getMemberName(kGroup, 99), QStringLiteral("卡罗尔"));

    // An empty list adds nothing and no line.
    m_chat.calls.clear();
    event(QStringLiteral("ADD_MEMBER"), Json{{"addedMembers", Json::array()}});
    // Another group's event marks the end (dissolving this one would mark it as left).
    m_server.pushFrame(7, Json{{"type", "GROUP_EVENT"},
                               {"data", Json{{"event", "GROUP_DISBAND"}, {"groupId", kGroup + 1000}, {"extra", Json::object()}}}});
    // Frames on one link arrive in the order they were sent, so once this call is recorded the
    // empty ADD_MEMBER has been dealt with. A size of 1 then shows that it caused no call.
    QVERIFY(waitForCall(QStringLiteral("systemLine(GROUP_DISBAND)")));
    QCOMPARE(m_chat.calls.size(), 1);
}

// In the role values here 2 is the owner, 1 an admin and 0 an ordinary member. Each event must
// change the cache and the table alike and leave the other members' roles alone.
void GroupStoreTest::adminsAndOwner()
{
    openGroup();
    event(QStringLiteral("SET_ADMIN"), Json{{"members", Json::array({Json{{"userId", 42}, {"nickname", "鲍勃"}}})}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(SET_ADMIN)")));
    QCOMPARE(cachedRoles(kGroup), (QMap<qint64, qint64>{{7, 2}, {42, 1}, {99, 0}}));
    QTRY_COMPARE(tableRoles(kGroup), (QMap<qint64, qint64>{{7, 2}, {42, 1}, {99, 0}}));

    // SET_ADMIN names its people in a "members" list, while REMOVE_ADMIN has a single "member"
    // object.
    event(QStringLiteral("REMOVE_ADMIN"), Json{{"member", Json{{"userId", 42}, {"nickname", "鲍勃"}}}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(REMOVE_ADMIN)")));
    QCOMPARE(cachedRoles(kGroup), (QMap<qint64, qint64>{{7, 2}, {42, 0}, {99, 0}}));
    QTRY_COMPARE(tableRoles(kGroup), (QMap<qint64, qint64>{{7, 2}, {42, 0}, {99, 0}}));

    // Touches two roles and the group's own row: 7 drops from 2 to 0, 99 rises from 0 to 2, and
    // owner_id becomes 99.
    event(QStringLiteral("TRANSFER_OWNER"), Json{{"oldOwnerId", 7}, {"newOwnerId", 99}, {"oldOwnerName", "爱丽丝"},
                                                 {"newOwnerName", "卡罗尔"}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(TRANSFER_OWNER)")));
    QTRY_COMPARE(tableField(kGroup, "owner_id"), QStringLiteral("99"));
    QTRY_COMPARE(tableRoles(kGroup), (QMap<qint64, qint64>{{7, 0}, {42, 0}, {99, 2}}));
    QCOMPARE(cachedRoles(kGroup), (QMap<qint64, qint64>{{7, 0}, {42, 0}, {99, 2}}));
    QCOMPARE(json::int64(*GroupStore::instance().getGroup(kGroup), "owner_id"), 99);
}

void GroupStoreTest::setAdminWithoutCachedMembers()
{
    openGroup();
    // Empties only the store; the member rows written by openGroup() stay in the table.
    GroupStore::instance().clear();
    event(QStringLiteral("SET_ADMIN"), Json{{"members", Json::array({Json{{"userId", 42}}})}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(SET_ADMIN)")));
    // Without cached members the event still adds its system line, but 42 keeps role 0 in the
    // table, and no members are loaded into the cache.
    QTRY_COMPARE(tableRoles(kGroup).value(42), 0);
    QVERIFY(GroupStore::instance().getMembers(kGroup).isEmpty());
}

// The same event has two outcomes. When 42 quits, one member goes and a line is added. When 7, the
// signed-in user, quits, the group, its rows and its conversation go, and no line is added.
void GroupStoreTest::quitMember()
{
    openGroup();
    event(QStringLiteral("QUIT_MEMBER"), Json{{"userId", 42}, {"nickname", "鲍勃"}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(QUIT_MEMBER)")));
    QTRY_COMPARE(tableRoles(kGroup).keys(), (QList<qint64>{7, 99}));
    QCOMPARE(cachedRoles(kGroup).keys(), (QList<qint64>{7, 99}));
    QVERIFY(!GroupStore::instance().isQuitGroup(kGroup));

    // Cleared so that the check for no system line does not meet the one from 42 leaving.
    m_chat.calls.clear();
    event(QStringLiteral("QUIT_MEMBER"), Json{{"userId", 7}, {"nickname", "爱丽丝"}});
    QVERIFY(waitForCall(QStringLiteral("deleteConversation(3001)")));
    QTRY_VERIFY(!GroupStore::instance().getGroup(kGroup));
    QVERIFY(GroupStore::instance().isQuitGroup(kGroup));
    QTRY_COMPARE(tableField(kGroup, "name"), QStringLiteral("<none>"));
    QTRY_VERIFY(tableRoles(kGroup).isEmpty());
    QVERIFY(m_chat.calls.filter(QStringLiteral("systemLine")).isEmpty());

    // The mark outlives the sign-out, for this user only.
    QVERIFY(testsupport::signInAs(QStringLiteral("bob"), QStringLiteral("pw42")));
    QVERIFY(!GroupStore::instance().isQuitGroup(kGroup));
    QVERIFY(testsupport::signInAs(QStringLiteral("alice"), QStringLiteral("pw7")));
    QVERIFY(GroupStore::instance().isQuitGroup(kGroup));

    // Invited back: no longer a group the user left.
    m_server.state() = m_fixture;
    event(QStringLiteral("ADD_MEMBER"), Json{{"addedMembers", Json::array({Json{{"userId", 7}, {"nickname", "爱丽丝"}}})}});
    QVERIFY(waitForCall(QStringLiteral("systemLine(ADD_MEMBER)")));
    QVERIFY(!GroupStore::instance().isQuitGroup(kGroup));
}

// The user's removal can arrive as a single "kickedId" or inside "removedMembers", also among
// other ids. The chat page is closed only if the open chat is this group's.
void GroupStoreTest::removalOfTheUser_data()
{
    QTest::addColumn<Json>("extra");
    QTest::addColumn<qint64>("active");
    QTest::addColumn<bool>("pops");

    QTest::newRow("kicked, chat open") << Json{{"kickedId", 7}, {"operatorName", "鲍勃"}} << kGroup << true;
    QTest::newRow("in the list, chat open") << Json{{"removedMembers", {99, 7}}} << kGroup << true;
    QTest::newRow("in the list, another chat open") << Json{{"removedMembers", {7}}} << qint64(700000042) << false;
}

void GroupStoreTest::removalOfTheUser()
{
    QFETCH(Json, extra);
    QFETCH(qint64, active);
    QFETCH(bool, pops);
    openGroup();
    // Set before the event is sent, because the store looks at the open chat while handling it.
    m_chat.active = active;
    event(QStringLiteral("REMOVE_MEMBER"), extra);
    QVERIFY(waitForCall(QStringLiteral("deleteConversation(3001)")));
    QTRY_VERIFY(!GroupStore::instance().getGroup(kGroup));
    // Checked in both directions: another open chat, such as 700000042, must be left alone.
    QCOMPARE(m_chat.calls.contains(QStringLiteral("forcePopChatRoom()")), pops);
    QVERIFY(m_chat.calls.filter(QStringLiteral("systemLine")).isEmpty());
    QVERIFY(GroupStore::instance().getMembers(kGroup).isEmpty());
    QTRY_COMPARE(tableField(kGroup, "name"), QStringLiteral("<none>"));
    QTRY_VERIFY(tableRoles(kGroup).isEmpty());
}

void GroupStoreTest::disband()
{
    openGroup();
    // A refresh under way when the group is dissolved: its answer is held until after the event.
    auto held = std::make_shared<QPointer<QTcpSocket>>();
    HttpReply late;
    // Keeps the socket and writes nothing, so the request stays open until the step answers it by
    // hand. The holder is shared with the copy in the reply, and the QPointer turns null if the
    // socket is deleted.
    late.writer = [held](QTcpSocket *socket) { *held = socket; };
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/group/info"), late);
    // Forced, so that it has to ask the server even though the group is already cached.
    QCoro::Task<void> refresh = GroupStore::instance().ensureGroupCached(kGroup, true);
    // The event may be sent only once the request has reached the server. Otherwise the refresh
    // would not be under way when the group is dissolved.
    QTRY_VERIFY(!held->isNull());

    event(QStringLiteral("GROUP_DISBAND"), Json::object());
    QVERIFY(waitForCall(QStringLiteral("systemLine(GROUP_DISBAND)")));
    // The system line is the only call: for a dissolved group, the group store does not ask for
    // the conversation to be deleted.
    QCOMPARE(m_chat.calls.size(), 1);
    QCOMPARE(m_chat.groupEvents.first()["groupId"].get<qint64>(), kGroup);
    QVERIFY(!GroupStore::instance().getGroup(kGroup));
    // The chat store removes the rows; the group store leaves them to it.
    QCOMPARE(tableField(kGroup, "name"), QStringLiteral("测试群"));

    // The late answer still describes the group: it must not come back.
    const QByteArray body = json::dump(Json{{"code", 200}, {"data", Json{{"groupId", kGroup}, {"name", "测试群"}}}});
    (*held)->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // From here the late answer has been handled. It names the group with a valid id and name, so
    // only the store's knowledge that the group is gone can keep it out.
    QCoro::waitFor(std::move(refresh));
    QVERIFY(!GroupStore::instance().getGroup(kGroup));
    QVERIFY(GroupStore::instance().getMembers(kGroup).isEmpty());
    // The row that was still there right after the event is gone once the late answer has been
    // dealt with, so the refresh has not stored the group again.
    QTRY_COMPARE(tableField(kGroup, "name"), QStringLiteral("<none>"));
}

// The test class has Q_OBJECT and is defined in a .cpp, so its moc file has to be included here,
// after the class.
JIXUN_TEST_MAIN(GroupStoreTest)
#include "group_store_test.moc"
