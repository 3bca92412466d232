// Data-access classes over a real SQLite file.
#include "test_support.h"

#include "core/auth/session_uid.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/wal_checkpointer.h"
#include "core/db/worker_connection.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {

// The session uid pinned in init(), whose database file the tests open. Rows sent from it are the
// user's own, which searchSenderNames() expects to see labelled "我".
constexpr qint64 kMe = 7;
const qint64 kPeerConv = PrivateConvId(kMe, 42);
constexpr qint64 kGroup = 3001;

// Addressed to uid 0 and already "received". Messages made without a ts all share timestamp 1000,
// so a test that relies on their order can only be relying on local_seq.
MessageModel textMessage(const QString &id, qint64 conv, qint64 from, const QString &text, qint64 ts = 1000)
{
    return MessageModel(id, conv, from, 0, "text", MessageModel::textPayload(text), ts, "received");
}

// Must come before a message is inserted into the conversation: the message table refuses rows
// whose conversation is not stored, as sameMsgIdReplaces() shows with id 12345.
void addConversation(qint64 convId, qint64 type, qint64 target)
{
    ConversationDAO().insertOrReplace(
        Conversation::fromJson(Json{{"convId", convId}, {"type", type}, {"targetId", target}}));
}

// Gives the first column of the first row, so it serves for reading a single field as well as for
// COUNT(*). A statement that fails or returns no row gives -1, which cannot be mistaken for an
// honest count of 0.
qint64 count(const QString &sql)
{
    QSqlQuery q(DBHelper::instance().database());
    q.exec(sql);
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

// The tests share one database, that of kMe, through the DBHelper singleton, and no DAO object
// lives longer than its test. Qt Test calls init() before each test function and before each row
// of a _data table, so a test may count whole tables without seeing rows of the one before.
class DaoTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void paging_data();
    void paging();
    void sameMsgIdReplaces();
    void insertKeepsValues_data();
    void insertKeepsValues();
    void rowValuesReadAsQtReadsThem_data();
    void rowValuesReadAsQtReadsThem();
    void messageUpdates();
    void statusOfManyIds();
    void searchSenderNames_data();
    void searchSenderNames();
    void searchIsLiteral_data();
    void searchIsLiteral();
    void deleteUpToInSlices();
    void logStaysBoundedUnderSteadyWrites();
    void quietLogIsWrittenOutByTheWorker();
    void conversationKeepsMessages();
    void conversationOrderAndFields();
    void conversationTimes_data();
    void conversationTimes();
    void friends();
    void groupsAndMembers();
    void anotherConnectionsWriteNeverRefusesOurs();
    void quitWithWorkUnderWay_data();
    void quitWithWorkUnderWay();
};

// The uid is pinned before the database is switched, so both name the same user. Only the rows are
// removed; the file stays, so tests should not expect local_seq to start at a particular number
// and measure from the first value they get back.
void DaoTest::init()
{
    sessionuid::pinForTests(kMe);
    DBHelper::instance().switchUser(kMe);
    QSqlQuery q(DBHelper::instance().database());
    for (const char *t : {"im_conversation_local", "im_message_local", "im_friend_local", "im_group_local",
                          "im_group_member_local"})
        q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
}

void DaoTest::paging_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("tail");
    QTest::addColumn<int>("boundOffset"); // bound = first local_seq + offset
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("page");
    QTest::newRow("45 messages") << 45 << 30 << 10 << 30 << 10;
    // The bound itself is excluded: asking for what lies before the first message gives nothing.
    QTest::newRow("bound at first") << 45 << 30 << 0 << 30 << 0;
    // Twenty messages lie before the bound, but the limit lets only five through.
    QTest::newRow("limit cuts") << 45 << 30 << 20 << 5 << 5;
    // Nothing is stored, so first stays 0 in paging() and both reads have to come back empty.
    QTest::newRow("empty") << 0 << 0 << 0 << 30 << 0;
}

void DaoTest::paging()
{
    QFETCH(int, stored);
    QFETCH(int, tail);
    QFETCH(int, boundOffset);
    QFETCH(int, limit);
    QFETCH(int, page);
    addConversation(kPeerConv, 1, 42);
    addConversation(99, 1, 99); // another conversation's messages stay out
    MessageDAO dao;
    qint64 first = 0;
    for (int i = 0; i < stored; ++i) {
        const auto m = dao.insert(textMessage(QString::number(i), kPeerConv, 42, "m"));
        // Storing a foreign message after each own one interleaves the two conversations: own
        // message i gets local_seq first + 2 * i, and the numbers between belong to conversation
        // 99.
        dao.insert(textMessage("x" + QString::number(i), 99, 99, "m"));
        if (i == 0)
            first = *m.localSeq;
    }
    // Called without a limit, the tail is the newest 30 of the 45 messages, yet listed oldest
    // first, so the last entry is the message stored last.
    const auto t = dao.loadTail(kPeerConv);
    QCOMPARE(t.size(), tail);
    for (int i = 1; i < t.size(); ++i)
        QVERIFY(*t[i - 1].localSeq < *t[i].localSeq);
    if (!t.isEmpty())
        QCOMPARE(t.last().msgId, QString::number(stored - 1));
    // The offset counts own messages, hence the doubling. With offset 10 the bound is first + 20,
    // and the own messages below it are first, first + 2 and so on up to first + 18: ten of them,
    // well under the limit of 30.
    const auto p = dao.loadBeforeSeq(kPeerConv, first + 2 * boundOffset, limit);
    QCOMPARE(p.size(), page);
    if (!p.isEmpty())
        QVERIFY(*p.last().localSeq < first + 2 * boundOffset);
}

void DaoTest::insertKeepsValues_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("quotes");
    QTest::addColumn<QString>("reply");
    QTest::newRow("ascii, no quote") << R"({"content":"hi"})" << false << QString();
    QTest::newRow("Chinese and emoji, quote") << R"({"content":"你好 😀"})" << true << R"({"msgId":"q1"})";
    // QString("") is empty but not null, unlike the QString() of the first row. With quotes set it
    // becomes a present but empty quote, which must not turn into NULL on the way to the file.
    QTest::newRow("empty texts") << QString("") << true << QString("");
}

void DaoTest::insertKeepsValues()
{
    // Each value as written: texts byte for byte, a missing quote NULL, an empty one ''.
    QFETCH(QString, payload);
    QFETCH(bool, quotes);
    QFETCH(QString, reply);
    addConversation(kPeerConv, 1, 42);
    // The negative timestamp shows that the number is stored as given, neither clamped to zero nor
    // replaced by the current time.
    const MessageModel in("v1", kPeerConv, kMe, 42, "text", payload, -5, "sent", std::nullopt,
                          quotes ? std::optional<QString>(reply) : std::nullopt);
    const MessageModel saved = MessageDAO().insert(in);
    const auto back = MessageDAO().findByMsgId("v1");
    QVERIFY(back && saved.localSeq);
    QCOMPARE(back->localSeq, saved.localSeq);
    QCOMPARE(back->payload, payload);
    QCOMPARE(back->replyTo, in.replyTo);
    QCOMPARE(back->timestamp, -5);
    QCOMPARE(back->status, QStringLiteral("sent"));
    // Asks SQLite itself, since a reader could blur NULL and ''. The table holds just this one
    // message, so the count is 1 without a quote and 0 with one, even an empty one.
    QCOMPARE(count("SELECT COUNT(*) FROM im_message_local WHERE reply_to IS NULL"), quotes ? 0 : 1);
}

void DaoTest::sameMsgIdReplaces()
{
    addConversation(kPeerConv, 1, 42);
    MessageDAO dao;
    // The second insert replaces the first row and takes a new, higher local_seq, so a message
    // stored again moves to the end of its conversation. Code that keeps a local_seq across such
    // an insert holds a stale one.
    const auto a = dao.insert(textMessage("m1", kPeerConv, 42, "one"));
    const auto b = dao.insert(textMessage("m1", kPeerConv, 42, "two"));
    QVERIFY(*b.localSeq > *a.localSeq);
    QCOMPARE(count("SELECT COUNT(*) FROM im_message_local"), 1);
    QCOMPARE(dao.findLocalSeqByMsgId(kPeerConv, "m1"), b.localSeq);
    // The lookup is bound to the conversation: the id exists, but not in conversation 99.
    QCOMPARE(dao.findLocalSeqByMsgId(99, "m1"), std::nullopt);
    // Without its conversation a message cannot be stored.
    QVERIFY_THROWS_EXCEPTION(DbError, dao.insert(textMessage("m2", 12345, 42, "x")));
}

// The hot reads take stored values directly from SQLite: each storage class must come out
// as the Qt driver gives it (texts in number columns and numbers in text columns occur in
// files written by older versions).
void DaoTest::rowValuesReadAsQtReadsThem_data()
{
    // Pasted straight after SELECT, so the quotes inside a literal decide its storage class:
    // 1714523400000 is an integer, '1714523400000' is text.
    QTest::addColumn<QString>("literal");
    QTest::newRow("integer") << "1714523400000";
    QTest::newRow("negative") << "-42";
    // A detour through double would round this value, so it shows that integers are read as 64-bit
    // integers.
    QTest::newRow("largest integer") << "9223372036854775807";
    QTest::newRow("real") << "2.5";
    // Far outside the range of a 64-bit integer. The expected integer is whatever Qt's conversion
    // yields, so the test fixes agreement with Qt rather than a particular number.
    QTest::newRow("huge real") << "1e300";
    QTest::newRow("digits as text") << "'1714523400000'";
    QTest::newRow("digits with blanks") << "' 12 '";
    QTest::newRow("word") << "'received'";
    QTest::newRow("Chinese and emoji") << "'你好 😀'";
    QTest::newRow("empty text") << "''";
    QTest::newRow("null") << "NULL";
}

void DaoTest::rowValuesReadAsQtReadsThem()
{
    QFETCH(QString, literal);
    const QString sql = QStringLiteral("SELECT ") + literal;
    // The same statement runs twice, first through QSqlQuery and then through DBHelper's cursor.
    // No expected values are written down: the Qt driver's answer is the reference for each
    // accessor below.
    QSqlQuery q(DBHelper::instance().database());
    QVERIFY(q.exec(sql) && q.next());
    const QVariant qt = q.value(0);
    DbCursor rows = DBHelper::instance().select(sql);
    QVERIFY(rows.next());
    const DbValue v = rows.row().at(0);
    if (qt.isNull())
        QVERIFY(!v.value().isValid()); // NULL as no value at all
    else
        QCOMPARE(v.value(), qt);
    QCOMPARE(v.isNull(), qt.isNull());
    QCOMPARE(v.isInteger(), qt.typeId() == QMetaType::LongLong);
    QCOMPARE(v.toInt64(), qt.toLongLong());
    QCOMPARE(v.toText(), qt.toString());
    // The raw bytes are offered for text only; numbers and NULL give a null array. Empty text must
    // give an empty array that is not null, or it could not be told from NULL.
    QCOMPARE(v.utf8().isNull(), qt.isNull() || qt.typeId() != QMetaType::QString);
    if (!v.utf8().isNull())
        QCOMPARE(QString::fromUtf8(v.utf8()), qt.toString());
    // The row's accessors by column index are a second way to the same value and have to convert
    // exactly as the DbValue ones do.
    QCOMPARE(rows.row().toInt64(0), qt.toLongLong());
    QCOMPARE(rows.row().toText(0), qt.toString());
    QCOMPARE(rows.row().isNull(0), qt.isNull());
}

void DaoTest::messageUpdates()
{
    addConversation(kPeerConv, 1, 42);
    MessageDAO dao;
    for (const char *id : {"a", "b", "c"})
        dao.insert(textMessage(id, kPeerConv, kMe, "hi"));
    // Marked as deleted by plain SQL, so the row stays in the table. It is in the batch below, yet
    // just "a" ends up "read": the batch passes over deleted rows. An empty batch then changes
    // nothing.
    QSqlQuery(DBHelper::instance().database()).exec("UPDATE im_message_local SET deleted = 1 WHERE msg_id = 'c'");
    dao.updateStatusBatch({"a", "c"});
    dao.updateStatusBatch({});
    QCOMPARE(count("SELECT COUNT(*) FROM im_message_local WHERE status = 'read'"), 1);

    testsupport::LogCapture log;
    // An update with no fields must not reach SQL, where it would have nothing to set; it is
    // skipped with a warning that the captured log shows.
    dao.updateFields("a", kPeerConv, {});
    QVERIFY(log.contains("⚠️ 跳过空 msgId 或空更新字段"));
    dao.updateFields("b", kPeerConv, {{"payload", R"({"content":"改"})"}, {"status", "sent"}});
    // "c" was stored last, but the tail leaves out rows marked deleted, so its last entry is "b"
    // with the new payload.
    QCOMPARE(dao.loadTail(kPeerConv).last().contentText(), QStringLiteral("改"));
    // Column names come from callers: only the table's own are accepted.
    QVERIFY_THROWS_EXCEPTION(DbError, dao.updateFields("b", kPeerConv, {{"status = 'x' --", 1}}));
    dao.updateStatus("b", "failed");
    dao.deleteBatchByMsgIds(kPeerConv, {"a"});
    // An empty id deletes nothing. With "a" removed and "c" hidden, "b" alone is left in the tail,
    // carrying the status set just before.
    dao.deleteByMsgId(QString());
    QCOMPARE(dao.loadTail(kPeerConv).size(), 1);
    QCOMPARE(dao.loadTail(kPeerConv).first().status, QStringLiteral("failed"));
}

void DaoTest::statusOfManyIds()
{
    // More ids than one statement takes, some of another conversation, one empty.
    addConversation(kPeerConv, 1, 42);
    addConversation(kGroup, 2, kGroup);
    MessageDAO dao;
    QStringList ids;
    // One lock around the loop makes the 1203 inserts a single transaction instead of 1203
    // commits, which keeps the test quick.
    DBHelper::instance().withLock([&] {
        for (int i = 0; i < 1203; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            // Every seventh message goes to the group: 172 of them, leaving 1031 in the private
            // conversation. Both kinds are spread through the id list, so wherever the list is
            // split the pieces hold ids of both conversations.
            dao.insert(textMessage(id, i % 7 == 0 ? kGroup : kPeerConv, kMe, "hi"));
            ids.append(id);
        }
    });
    ids.append(QString());
    dao.updateStatusIn(kPeerConv, ids, QStringLiteral("read"));
    // All of the private conversation's messages must be read, which fails if a slice of the ids
    // is dropped. The next check fails if the conversation is not part of the condition.
    QCOMPARE(count("SELECT COUNT(*) FROM im_message_local WHERE status = 'read'"),
             count(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = %1").arg(kPeerConv)));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = %1 AND status = 'read'").arg(kGroup)), 0);
}

void DaoTest::searchSenderNames_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("expected"); // "content|senderName", newest first
    // In a private chat an unknown or missing sender can only be the other side, so the name falls
    // back to "对方"; in a group it is "未知用户". An empty keyword lists all text messages.
    QTest::newRow("private: all") << false << ""
                                  << QStringList{"NULL sender|对方", "from stranger|对方", "from 42 你好|备注",
                                                 "mine|我"};
    QTest::newRow("private: chinese") << false << "你好" << QStringList{"from 42 你好|备注"};
    QTest::newRow("group: all") << true << ""
                                << QStringList{"NULL sender|未知用户", "from stranger|未知用户",
                                               "from 42 你好|bob in group", "mine|我"};
}

void DaoTest::searchSenderNames()
{
    QFETCH(bool, group);
    QFETCH(QString, keyword);
    QFETCH(QStringList, expected);
    const qint64 conv = group ? kGroup : kPeerConv;
    addConversation(conv, group ? 2 : 1, group ? kGroup : 42);
    // Uid 42 gets a name in two places: the friend's remark is used in the private chat, the
    // member's nickname in the group. A remark also wins over the friend's own name "bob".
    FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", 42}, {"name", "bob"}, {"remark", "备注"}}});
    GroupDAO().insertOrReplaceMembers(kGroup, {Json{{"userId", 42}, {"nickname", "bob in group"}}});
    MessageDAO dao;
    dao.insert(textMessage("1", conv, kMe, "mine", 1));
    dao.insert(textMessage("2", conv, 42, "from 42 你好", 2));
    dao.insert(textMessage("3", conv, 555, "from stranger", 3));
    // The newest message but one is a picture. It is in none of the expected lists, so the search
    // covers text messages only, even with an empty keyword.
    dao.insert(MessageModel("4", conv, 0, 0, "image", R"({"content":"http://x"})", 4, "received"));
    dao.insert(textMessage("5", conv, 0, "NULL sender", 5));
    // The message is first stored with sender 0 and then set to NULL by hand, so that the name
    // lookup also meets a sender that is missing altogether.
    QSqlQuery(DBHelper::instance().database()).exec("UPDATE im_message_local SET from_uid = NULL WHERE msg_id = '5'");
    QStringList got;
    for (const MessageSearchHit &h : dao.searchText(conv, group, keyword))
        got << h.content + u'|' + h.senderName;
    QCOMPARE(got, expected);
}

void DaoTest::searchIsLiteral_data()
{
    // Matched against the message's text only, every character taken literally.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("expected"); // newest first
    // As a LIKE wildcard this would match every text; taken literally it is found in one. The same
    // goes for "_" below.
    QTest::newRow("%") << "%" << QStringList{"100% 完成"};
    QTest::newRow("_") << "_" << QStringList{"a_b"};
    QTest::newRow("backslash") << "\\" << QStringList{"back\\slash"};
    QTest::newRow("quote") << "\"" << QStringList{"say \"hi\""};
    // Each payload has "content" as its JSON key. A search over the raw payload would return all
    // rows, so one hit proves that the extracted text is what gets compared.
    QTest::newRow("field name") << "content" << QStringList{"plain content words"};
    // Literal does not mean case-sensitive: Latin letters match whatever their case.
    QTest::newRow("latin case") << "HELLO" << QStringList{"Hello there"};
    QTest::newRow("sql") << "';DROP TABLE x;--" << QStringList{"a ';DROP TABLE x;-- b"};
    QTest::newRow("nowhere") << "不存在" << QStringList{};
}

void DaoTest::searchIsLiteral()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, expected);
    addConversation(kPeerConv, 1, 42);
    MessageDAO dao;
    // Quotes, backslashes and line breaks are escaped inside the stored JSON, so these texts
    // differ from their stored form and are found only after decoding. The timestamps rise with
    // the index, which makes "newest first" well defined.
    const QStringList texts{"100% 完成", "a_b", "back\\slash", "line\nbreak", "say \"hi\"", "plain content words",
                            "Hello there", "a ';DROP TABLE x;-- b"};
    for (int i = 0; i < texts.size(); ++i)
        dao.insert(textMessage(QString::number(i), kPeerConv, 42, texts[i], 100 + i));
    // Rows that are no JSON object fail nothing and match nothing.
    dao.insert(MessageModel("bad", kPeerConv, 42, 0, "text", "{not json % _ \\", 50, "received"));
    // Valid JSON, but its content is a number instead of a string. The search has to get past it
    // without an error.
    dao.insert(MessageModel("num", kPeerConv, 42, 0, "text", R"({"content":100})", 51, "received"));
    QStringList got;
    for (const MessageSearchHit &h : dao.searchText(kPeerConv, false, keyword))
        got << h.content;
    QCOMPARE(got, expected);
    // The worker's own connection finds the same.
    QStringList inWorker;
    // waitFor() runs an event loop until the worker's coroutine finishes, so the test can stay an
    // ordinary function.
    for (const MessageSearchHit &h : QCoro::waitFor(MessageDAO::searchTextInWorker(kPeerConv, false, keyword)))
        inWorker << h.content;
    QCOMPARE(inWorker, expected);
    // Ten rows, the eight texts and the two odd ones: the keyword with DROP TABLE was handled as
    // data and the searches changed nothing.
    QCOMPARE(count("SELECT COUNT(*) FROM im_message_local"), texts.size() + 2);
}

void DaoTest::deleteUpToInSlices()
{
    addConversation(kPeerConv, 1, 42);
    addConversation(99, 1, 99);
    MessageDAO dao;
    QCOMPARE(dao.maxLocalSeq(kPeerConv), std::nullopt);
    qint64 fourth = 0;
    for (int i = 0; i < 5; ++i) {
        const auto m = dao.insert(textMessage(QString::number(i), kPeerConv, 42, "m"));
        dao.insert(textMessage("x" + QString::number(i), 99, 99, "m"));
        if (i == 3)
            fourth = *m.localSeq;
    }
    // Four messages lie at or below the bound, which is inclusive. With at most three per call the
    // results are 3, 1 and 0, so a caller can repeat the call until nothing is left to delete.
    QCOMPARE(dao.deleteByConvUpTo(kPeerConv, fourth, 3), 3);
    QCOMPARE(dao.deleteByConvUpTo(kPeerConv, fourth, 3), 1);
    QCOMPARE(dao.deleteByConvUpTo(kPeerConv, fourth, 3), 0);
    QCOMPARE(dao.loadTail(kPeerConv).size(), 1); // the one stored after the bound
    // The other conversation's messages have local_seq values between the deleted ones, so a
    // delete by number alone would have taken them too.
    QCOMPARE(dao.loadTail(99).size(), 5);
    QCOMPARE(dao.maxLocalSeq(kPeerConv), dao.loadTail(kPeerConv).first().localSeq);
}

// A writer that never pauses (no event loop turn, so no quiet-time checkpoint) must not
// grow the write-ahead log without end: reads slow down with it and the disk fills.
void DaoTest::logStaysBoundedUnderSteadyWrites()
{
    addConversation(kPeerConv, 1, 42);
    MessageDAO dao;
    const QString big(6000, u'字'); // ~18 KB of UTF-8: five pages per commit
    constexpr int kCommits = 8000;  // ~40 000 pages, ~160 MB of log if nothing caught up
    // There is no withLock() around the loop, so each insert commits by itself and adds its pages
    // to the log.
    for (int i = 0; i < kCommits; ++i)
        dao.insert(textMessage(QStringLiteral("w%1").arg(i), kPeerConv, 42, big, i));
    QCOMPARE(count("SELECT COUNT(*) FROM im_message_local"), kCommits);
    // SQLite keeps the write-ahead log beside the database under the same name plus "-wal". The
    // size is read straight after the loop, before an event loop turn could let a quiet-time
    // checkpoint in. The 100 MiB allowed lie clearly below the 160 MB of an unchecked log.
    const qint64 logBytes = QFileInfo(DBHelper::databasePath(kMe) + QStringLiteral("-wal")).size();
    QVERIFY2(logBytes < 100ll * 1024 * 1024, qPrintable(QString::number(logBytes)));
}

// Once writes pause, the worker copies the log into the database file (the window's thread
// then never has to, however long the log grew).
void DaoTest::quietLogIsWrittenOutByTheWorker()
{
    addConversation(kPeerConv, 1, 42);
    // The checkpointer is a singleton whose counter carries over from earlier tests, so only a
    // rise above this starting value counts.
    const int done = WalCheckpointer::instance().finishedCheckpoints();
    MessageDAO dao;
    const QString big(6000, u'字');
    for (int i = 0; i < 300; ++i) // ~5 MB of log, ~1 300 frames
        dao.insert(textMessage(QStringLiteral("q%1").arg(i), kPeerConv, 42, big, i));
    // The waiting macro also runs the event loop, which the quiet-time checkpoint needs. One
    // finished checkpoint may have been a small one, so the second wait asks for one that covered
    // over 1000 of the roughly 1300 frames.
    QTRY_VERIFY_WITH_TIMEOUT(WalCheckpointer::instance().finishedCheckpoints() > done, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(WalCheckpointer::instance().lastCheckpointedFrames() > 1000,
                              qPrintable(QString::number(WalCheckpointer::instance().lastCheckpointedFrames())), 10000);
}

void DaoTest::conversationKeepsMessages()
{
    addConversation(kPeerConv, 1, 42);
    MessageDAO messages;
    const auto m = messages.insert(textMessage("m1", kPeerConv, 42, "hi"));
    ConversationDAO dao;
    Conversation c = *dao.findById(kPeerConv);
    // The row has to be updated in place. Deleting and reinserting it, as SQL's REPLACE does,
    // would take the messages along, because removing a conversation removes its messages (see the
    // end of this test). The unchanged local_seq shows the message was not touched.
    dao.insertOrReplace(c.copyWith({.lastMsg = QStringLiteral("hi"), .unread = 3}));
    QCOMPARE(dao.findById(kPeerConv)->unread, 3);
    QCOMPARE(messages.loadTail(kPeerConv).first().localSeq, m.localSeq);

    // Saving the row costs the same however long the history: no look through the
    // conversation's messages (the foreign key's check does one when the key is set).
    QSqlQuery bulk(DBHelper::instance().database());
    // Writes 20000 messages in a single statement, leaving out the DAO; a history this long makes
    // any walk through it stand out in the instruction count.
    QVERIFY(bulk.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                     "INSERT INTO im_message_local (msg_id, conv_id, msg_type, payload, timestamp) "
                                     "SELECT 'bulk' || i, %1, 'text', '{}', i FROM n")
                          .arg(kPeerConv)));
    int ticks = 0; // one per 100 of SQLite's instructions
    // The driver's handle is a QVariant that contains a sqlite3 pointer. constData() points at
    // that stored pointer, hence the cast to a pointer to a pointer and the extra dereference.
    sqlite3 *raw = *static_cast<sqlite3 *const *>(DBHelper::instance().database().driver()->handle().constData());
    // SQLite calls the handler after about every 100 instructions of its virtual machine; the 0 it
    // returns lets the statement go on, anything else would interrupt it. The handler writes to
    // the local variable ticks, so it has to be removed before this function returns.
    sqlite3_progress_handler(raw, 100, [](void *n) { return ++*static_cast<int *>(n), 0; }, &ticks);
    dao.insertOrReplace(c.copyWith({.lastMsg = QStringLiteral("hi"), .unread = 4}));
    sqlite3_progress_handler(raw, 0, nullptr, nullptr);
    QCOMPARE(dao.findById(kPeerConv)->unread, 4);
    // Fewer than 20 ticks is under about 2000 instructions. Visiting each of the 20001 messages
    // would take at least one instruction apiece, so 200 ticks or more.
    QVERIFY2(ticks < 20, qPrintable(QStringLiteral("%1 hundred instructions").arg(ticks)));

    dao.remove(kPeerConv);
    QVERIFY(messages.loadTail(kPeerConv).isEmpty());
    QCOMPARE(count("SELECT COUNT(*) FROM im_message_local"), 0);
}

void DaoTest::conversationOrderAndFields()
{
    ConversationDAO dao;
    QVERIFY(dao.loadAll().isEmpty());
    // Kinds and pictures of the same length side by side: a text repeated from the row
    // before is shared, one that differs is not.
    auto add = [&](qint64 id, const char *at, bool pinned, const char *kind, const char *avatar) {
        // lastMsgAt is given as a string of digits, a form that conversationTimes() also covers.
        Conversation c = Conversation::fromJson(Json{{"convId", id}, {"targetId", id}, {"lastMsgAt", at}});
        c.pinned = pinned;
        c.lastMsgType = QString::fromUtf8(kind);
        c.avatar = QString::fromUtf8(avatar);
        dao.insertOrReplace(c);
    };
    add(1, "1000", false, "text", "a.png");
    add(2, "3000", false, "text", "b.png");
    add(3, "500", true, "file", "b.png");
    add(4, "2000", true, "", "a.png");
    QList<qint64> order;
    QStringList kinds, avatars;
    for (const Conversation &c : dao.loadAll()) {
        order << c.convId;
        kinds << c.lastMsgType;
        avatars << c.avatar;
    }
    // Pinned rows come first, and within each group the latest message leads: 4 (2000) and 3
    // (500), then 2 (3000) and 1 (1000). Times compare as numbers; as text, "500" would sort after
    // "2000" and put 3 ahead of 4.
    QCOMPARE(order, (QList<qint64>{4, 3, 2, 1}));
    QCOMPARE(kinds, (QStringList{"", "file", "text", "text"}));
    QCOMPARE(avatars, (QStringList{"a.png", "b.png", "b.png", "a.png"}));

    dao.updateFields(1, {{"mute", true}, {"updated_at", 77}});
    QCOMPARE(count("SELECT mute FROM im_conversation_local WHERE conv_id = 1"), 1);
    QCOMPARE(count("SELECT updated_at FROM im_conversation_local WHERE conv_id = 1"), 77);
    // Column names cannot be bound as parameters, so a key that is not a column of the table is
    // refused before it can become part of the statement.
    QVERIFY_THROWS_EXCEPTION(DbError, dao.updateFields(1, {{"name = 'x', type", 1}}));

    addConversation(kGroup, 2, kGroup);
    addConversation(PrivateConvId(1, kGroup), 1, kGroup); // a peer whose uid equals the group id
    // Two rows now have kGroup as their target, a group and a private chat. The update by target
    // id must rename the group's row alone.
    dao.updateByTargetId(kGroup, {{"name", "新群名"}});
    QCOMPARE(dao.findById(kGroup)->name, QStringLiteral("新群名"));
    QVERIFY(dao.findById(PrivateConvId(1, kGroup))->name.isEmpty());
    // A conversation that is not stored counts as having no burn time, instead of raising an
    // error.
    QCOMPARE(dao.getBurnSeconds(12345), 0);
    dao.updateFields(kGroup, {{"burn_seconds", 30}});
    QCOMPARE(dao.getBurnSeconds(kGroup), 30);
}

void DaoTest::conversationTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected"); // -1: now
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("digits") << "1714523400000" << qint64(1714523400000);
    // A text without a zone is local time, so the expected value is computed in the machine's own
    // zone and the row passes wherever it runs.
    QTest::newRow("local iso") << "2024-05-01T08:30:00.000"
                               << QDateTime(QDate(2024, 5, 1), QTime(8, 30)).toMSecsSinceEpoch();
    QTest::newRow("utc iso") << "2024-05-01T00:30:00Z" << qint64(1714523400000);
    QTest::newRow("garbage") << "soon" << qint64(-1);
}

void DaoTest::conversationTimes()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 got = ConversationDAO::timeToMillis(text);
    // "Now" cannot be known exactly, so the result only has to lie between the clock readings
    // taken before and after the call.
    if (expected == -1)
        QVERIFY(got >= before && got <= QDateTime::currentMSecsSinceEpoch());
    else
        QCOMPARE(got, expected);
}

void DaoTest::friends()
{
    FriendDAO dao;
    // Names and remarks are trimmed, and the display name is the remark unless that is missing or
    // empty. Friend 100 appears twice: the later record replaces the earlier one entirely, so the
    // status falls back to 1 and the 2 is not kept.
    dao.insertOrReplaceAll({
        Json{{"ownerId", kMe}, {"friendId", 42}, {"name", " bob "}, {"remark", "  老王 "}},
        Json{{"ownerId", kMe}, {"friendId", 99}, {"name", " carol "}, {"remark", ""}},
        Json{{"ownerId", kMe}, {"friendId", 100}, {"name", "dave"}, {"status", 2}},
        Json{{"ownerId", kMe}, {"friendId", 100}, {"name", "dave again"}},
    });
    const QList<Json> rows = dao.loadAll(kMe);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(json::str(rows[0], "displayName"), QStringLiteral("dave again")); // NULL remark sorts first
    QCOMPARE(json::int64(rows[0], "status"), 1);
    QCOMPARE(json::str(rows[1], "displayName"), QStringLiteral("carol"));
    QCOMPARE(json::str(rows[2], "displayName"), QStringLiteral("老王"));
    // A record without its friend id fails the whole call.
    QVERIFY_THROWS_EXCEPTION(DbError, dao.insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", 5}},
                                                              Json{{"ownerId", kMe}}}));
    // Friend 5 came first and was valid by itself. It is absent because the failing second record
    // undoes the whole list.
    QVERIFY(!dao.findByFriendId(5));
    dao.updateRemark(42, "王");
    QCOMPARE(json::str(*dao.findByFriendId(42), "remark"), QStringLiteral("王"));
}

void DaoTest::groupsAndMembers()
{
    GroupDAO dao;
    testsupport::LogCapture log;
    // A group id may be a number or a string of digits, but the key must be "groupId"; the record
    // with "group_id" is left out without failing the others. The list comes back sorted by name,
    // so "A 群" leads.
    dao.insertOrReplaceAll({Json{{"groupId", kGroup}, {"name", "B 群"}, {"ownerId", kMe}},
                            Json{{"group_id", 55}, {"name", "phantom"}}, // no "groupId": skipped
                            Json{{"groupId", "3002"}, {"name", "A 群"}, {"notice", nullptr}}});
    const QList<Json> groups = dao.loadAll();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(json::str(groups[0], "name"), QStringLiteral("A 群"));
    QCOMPARE(json::int64(groups[0], "member_count"), 1);
    QVERIFY(json::int64(groups[0], "created_at") > 0);

    // Members are accepted with either spelling of the user id. A role that was not given stays
    // null and is not filled with a default.
    dao.insertOrReplaceMembers(kGroup, {Json{{"user_id", kMe}, {"role", 2}}, Json{{"userId", 42}}});
    QVERIFY(dao.findLocalMembers(kGroup)[1]["role"].is_null());
    dao.updateMemberRole(kGroup, 42, GroupMemberRole::Admin);
    dao.deleteMember(kGroup, 42);
    // The group's stored member_count follows each removal: two members were stored, so it reads 1
    // and then 0.
    QCOMPARE(json::int64(*dao.findLocalGroup(kGroup), "member_count"), 1);
    dao.deleteMember(kGroup, kMe);
    QCOMPARE(json::int64(*dao.findLocalGroup(kGroup), "member_count"), 0);

    // Members of a group that is not itself stored are allowed. They are here to show that syncing
    // kGroup leaves another group's members alone.
    dao.insertOrReplaceMembers(4000, {Json{{"userId", 1}}});
    const qint64 createdAt = json::int64(*dao.findLocalGroup(kGroup), "created_at");
    // Here the group's record uses "group_id", and the members mix both spellings. The member
    // without an avatar gets the default picture, and member_count becomes 2, the size of the list
    // given.
    dao.storeSyncedGroup(kGroup, Json{{"group_id", kGroup}, {"name", "同步"}},
                         QList<Json>{Json{{"userId", 1}, {"nickname", "a"}}, Json{{"user_id", 2}, {"avatar", "x"}}});
    const QList<Json> members = dao.findLocalMembers(kGroup);
    QCOMPARE(members.size(), 2);
    QCOMPARE(json::str(members[0], "avatar"), QStringLiteral("/default-avatar.png"));
    QCOMPARE(json::int64(*dao.findLocalGroup(kGroup), "member_count"), 2);
    // A sync of the group's information keeps the time the group was stored with.
    QCOMPARE(json::int64(*dao.findLocalGroup(kGroup), "created_at"), createdAt);
    QCOMPARE(dao.countMembers(4000), 1);

    dao.updateGroup(kGroup, {{"notice", "公告"}, {"avatar", QVariant()}});
    QCOMPARE(json::str(*dao.findLocalGroup(kGroup), "notice"), QStringLiteral("公告"));
    dao.clear();
    QVERIFY(dao.loadAll().isEmpty());
    QCOMPARE(dao.countMembers(kGroup), 2); // members stay
    // The group's own row is already gone after clear(), yet its members are still found by the
    // group id and removed.
    dao.deleteGroup(kGroup);
    QCOMPARE(dao.countMembers(kGroup), 0);
}

// A transaction that reads and then writes, while another connection (a worker's) wants to
// write: ours has the write lock from its start, so its write is never refused as "locked";
// the other waits its turn instead of slipping in between our read and our write.
void DaoTest::anotherConnectionsWriteNeverRefusesOurs()
{
    DBHelper &db = DBHelper::instance();
    WorkerConnection other(db.database().databaseName());
    QVERIFY(other.isOpen());
    // With no busy timeout the other connection's write fails at once. Both connections are used
    // on this thread, so a waiting write could never see the lock released and would only delay
    // the test.
    QSqlQuery(other.database()).exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    // Starts as true, so the check below passes only if the insert was really tried and refused.
    bool otherWrote = true;
    db.withLock([&] {
        // The read comes first on purpose. A transaction that took the write lock only at its
        // first write would let the other insert through here, and its own insert could then be
        // refused because its snapshot had gone stale.
        db.run(QStringLiteral("SELECT COUNT(*) FROM im_friend_local"));
        otherWrote = QSqlQuery(other.database())
                         .exec(QStringLiteral("INSERT INTO im_conversation_local (conv_id, type) VALUES (77, 1)"));
        db.run(QStringLiteral("INSERT INTO im_conversation_local (conv_id, type) VALUES (78, 1)"));
    });
    QVERIFY(!otherWrote);
    QSqlQuery q(db.database());
    QVERIFY(q.exec(QStringLiteral("SELECT conv_id FROM im_conversation_local ORDER BY conv_id")));
    QVERIFY(q.next());
    // 78 alone is in the file: our insert was committed, and the refused one left nothing behind.
    QCOMPARE(q.value(0).toLongLong(), 78);
    QVERIFY(!q.next());
}

namespace {

// First argument of the child process that quitWithWorkUnderWay() starts; main() looks for it, and
// the second argument names the kind of work.
const char kQuitWithWork[] = "--quit-with-work";

// A program that ends while a worker still reads or writes over its own connection, the
// background pool having been used before the first database (as warmers at start do).
int quitWithWork(int argc, char **argv)
{
    testsupport::isolateEnvironment("DaoTestQuit");
    QCoreApplication app(argc, argv);
    QtConcurrent::run(backgroundPool(), [] {}).waitForFinished();
    sessionuid::pinForTests(kMe);
    DBHelper::instance().switchUser(kMe);
    const QString path = DBHelper::instance().database().databaseName();
    if (qstrcmp(argv[2], "read") == 0) {
        auto read = WorkerConnection::readRows([](const QSqlDatabase &) {
            QThread::msleep(300); // still reading when the application has ended
            return QList<Json>();
        });
        Q_UNUSED(read);
    } else {
        // Two thousand separate inserts, ids 100 to 2099, give the worker enough to do that it is
        // likely still writing when the application quits.
        QList<DBHelper::Written> rows;
        for (int i = 0; i < 2000; ++i)
            rows.append({QStringLiteral("INSERT INTO im_conversation_local (conv_id, type) VALUES (?, 1)"), {QVariant(100 + i)}});
        auto write = WorkerConnection::writeInWorker(path, rows);
        Q_UNUSED(write);
    }
    // The quit is queued so that it takes effect inside exec(); called directly before the loop
    // runs, it would have no effect and the process would not end.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

void DaoTest::quitWithWorkUnderWay_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("a read") << "read";
    QTest::newRow("a write") << "write";
}

// The application ends with a worker's read or write under way: the process waits for the
// work and ends cleanly (a crash at exit was seen with a read still running).
void DaoTest::quitWithWorkUnderWay()
{
    QFETCH(QString, work);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The test starts its own executable again, as an exit can only be observed from another
    // process. The child runs quitWithWork() instead of the tests, so this does not repeat itself.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kQuitWithWork), work});
    // A child that hangs at exit fails here after two minutes. One that crashes is caught by the
    // exit status, and one that ends with an error by the exit code.
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv)
{
    // Decided before the test runner starts, because the child needs an application object of its
    // own and must not run the tests. Exactly three arguments are required, so argv[2] is there
    // for quitWithWork() to read.
    if (argc == 3 && qstrcmp(argv[1], kQuitWithWork) == 0)
        return quitWithWork(argc, argv);
    return testsupport::runTestMain<DaoTest>(argc, argv, "DaoTest", __FILE__);
}
#include "dao_test.moc"
