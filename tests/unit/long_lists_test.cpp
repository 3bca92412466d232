// The friend and group lists as a hostile server may send them: tens of thousands of
// records, against the local test server, a real link and a real database file.
#include "store_fakes.h"
#include "test_support.h"
#include "turn_probe.h"

#include "core/db/db_helper.h"
#include "core/db/group_dao.h"
#include "core/db/worker_connection.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "test_server.h"

#include <QSignalSpy>

namespace {

constexpr qint64 kMe = 7; // alice

// The envelope the server answers with, made before the clock runs: the server answers on
// the window's thread in these tests, and its own encoding is no part of the client's turns.
QByteArray listReply(const QString &kind, int count)
{
    Json data = Json::array();
    for (int i = 0; i < count; ++i) {
        const qint64 id = 100'000 + i;
        const std::string name = "名字" + std::to_string(id);
        if (kind == u"friends")
            data.push_back(Json{{"ownerId", kMe}, {"friendId", id}, {"name", name}, {"remark", nullptr},
                                {"avatar", ""}, {"status", 1}});
        else
            data.push_back(Json{{"groupId", id}, {"name", name}, {"avatar", ""}, {"ownerId", kMe},
                                {"notice", ""}, {"memberCount", 3}});
    }
    const Json body{{"code", 200}, {"message", "ok"}, {"data", std::move(data)}};
    return QByteArray::fromStdString(body.dump());
}

qsizetype cachedCount(const QString &kind)
{
    return kind == u"friends" ? FriendStore::instance().friends().size() : GroupStore::instance().groups().size();
}

qint64 storedCount(const QString &kind)
{
    auto st = DBHelper::instance().run(kind == u"friends"
                                           ? QStringLiteral("SELECT count(*) FROM im_friend_local WHERE deleted = 0")
                                           : QStringLiteral("SELECT count(*) FROM im_group_local WHERE deleted = 0"));
    return st->next() ? st->value(0).toLongLong() : -1;
}

} // namespace

class LongListsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void hugeListArrivesWhole_data();
    void hugeListArrivesWhole();
    void listPastTheCapIsRefused_data();
    void listPastTheCapIsRefused();
    void eventLandsAfterTheListWrite_data();
    void eventLandsAfterTheListWrite();

private:
    // Asks the store for its list the way the program does, and waits for it to end.
    void queueList(const QString &kind, int count)
    {
        m_server.queueReply(QStringLiteral("GET"), kind == u"friends" ? QStringLiteral("/api/friend/list")
                                                                       : QStringLiteral("/api/group/list"),
                            HttpReply::raw(200, listReply(kind, count)));
    }
    static void askForList(const QString &kind)
    {
        if (kind == u"friends") {
            QCoro::waitFor(FriendStore::instance().syncFromServer());
        } else {
            GroupStore::instance().clear(); // a new session: its list is asked for again
            QCoro::waitFor(GroupStore::instance().listSynced());
        }
    }

    TestServer m_server;
    testsupport::RecordingChatCalls m_chat;
};

void LongListsTest::initTestCase()
{
    QVERIFY(!testsupport::startStoreServer(m_server, m_chat).is_null());
    QVERIFY(testsupport::signInAs(QStringLiteral("alice"), QStringLiteral("pw7")));
    QCoro::waitFor(FriendStore::instance().preload());
    QCoro::waitFor(GroupStore::instance().listSynced());
}

void LongListsTest::cleanupTestCase() { ChatStoreCalls::setInstance(nullptr); }

void LongListsTest::hugeListArrivesWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("100 000 friends") << "friends" << 100'000;
    QTest::newRow("50 000 groups") << "groups" << 50'000;
}

// The list is read, compared and written while the window answers, and the views are told
// of it once, whole: every change notification shows the list before it or all of it.
void LongListsTest::hugeListArrivesWhole()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    const qsizetype before = cachedCount(kind);
    QList<qsizetype> seen;
    QMetaObject::Connection watch = kind == u"friends"
        ? connect(&FriendStore::instance(), &FriendStore::changed, this, [&] { seen.append(cachedCount(kind)); })
        : connect(&GroupStore::instance(), &GroupStore::changed, this, [&] { seen.append(cachedCount(kind)); });
    queueList(kind, count);
    {
        testsupport::TurnProbe probe;
        askForList(kind);
        JIXUN_VERIFY_TURNS(probe, 50);
    }
    disconnect(watch);
    QCOMPARE(cachedCount(kind), count);
    for (const qsizetype size : std::as_const(seen))
        QVERIFY2(size == before || size == count || size == 0, qPrintable(QStringLiteral("a list of %1 shown").arg(size)));
    QCOMPARE(seen.last(), count);
    QCOMPARE(storedCount(kind), count);
}

void LongListsTest::listPastTheCapIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("friends") << "friends" << int(FriendStore::kListCap) + 1;
    QTest::newRow("groups") << "groups" << int(GroupStore::kListCap) + 1;
}

// A list longer than any real account's keeps what the client has, in its cache and table.
void LongListsTest::listPastTheCapIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    queueList(kind, 2);
    askForList(kind);
    QCOMPARE(cachedCount(kind), 2);
    queueList(kind, count);
    askForList(kind);
    QVERIFY(cachedCount(kind) <= 2); // the groups' cache went with the session's end
    QCOMPARE(storedCount(kind), 2);
}

void LongListsTest::eventLandsAfterTheListWrite_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<Json>("extra");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << "NAME_UPDATE" << Json{{"name", "新群名"}} << "name" << "新群名";
    QTest::newRow("notice") << "NOTICE_UPDATE" << Json{{"notice", "明天开会"}} << "notice" << "明天开会";
    QTest::newRow("owner") << "TRANSFER_OWNER" << Json{{"oldOwnerId", kMe}, {"newOwnerId", 99}} << "owner_id" << "99";
}

// A group event arriving while a long group list is being written: its row lands after the
// list's (not overwritten by it), and the window never waits on the list's transaction.
void LongListsTest::eventLandsAfterTheListWrite()
{
    QFETCH(QString, event);
    QFETCH(Json, extra);
    QFETCH(QString, column);
    QFETCH(QString, expected);
    constexpr qint64 kGroup = 100'000; // the list's first
    const auto stored = [&] {
        const auto row = GroupDAO().findLocalGroup(kGroup);
        if (!row)
            return QString();
        const Json &v = (*row)[column.toStdString()];
        return v.is_string() ? json::toQString(v.get<std::string>()) : json::toQString(v.dump());
    };
    DBHelper::instance().run(QStringLiteral("DELETE FROM im_group_local"));
    queueList(QStringLiteral("groups"), 50'000);
    {
        testsupport::TurnProbe probe;
        GroupStore::instance().clear();
        auto synced = GroupStore::instance().listSynced();
        QTRY_VERIFY(WorkerWrites::instance().underWay());
        m_server.pushFrame(kMe, Json{{"type", "GROUP_EVENT"},
                                     {"data", Json{{"event", event.toStdString()}, {"groupId", kGroup}, {"extra", extra}}}});
        QTRY_VERIFY(m_chat.calls.contains(QStringLiteral("systemLine(%1)").arg(event)));
        QCoro::waitFor(std::move(synced));
        QTRY_COMPARE(stored(), expected);
        QTRY_VERIFY(!WorkerWrites::instance().underWay());
        JIXUN_VERIFY_TURNS(probe, 50);
    }
    QCOMPARE(stored(), expected);
    QCOMPARE(storedCount(QStringLiteral("groups")), 50'000);
}

JIXUN_TEST_MAIN(LongListsTest)
#include "long_lists_test.moc"
