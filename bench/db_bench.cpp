// Local database: our data-access classes beside the same statements on the SQLite C API,
// on temporary files with the same schema and pragmas. Prints figures beside the goal; asserts nothing.
#include "bench_support.h"
#include "core/auth/session_uid.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Should stay a multiple of kTxRounds: the single-call phase inserts kInserts / kTxRounds rows per
// round, and a remainder would be left out. The row labels spell the number out and do not follow
// this constant.
constexpr int kInserts = 100000;
constexpr int kBigConversation = 200000;
constexpr int kConversations = 5000;
// The C API side's newest-page query has its 30 written into the SQL, so a change here has to be
// made there too.
constexpr int kPage = 30;
// The insert phases write into this conversation only, so that the paging phase finds exactly
// kBigConversation messages in the other one.
constexpr qint64 kSmallConv = 1;
constexpr qint64 kBigConv = 2;
// Also the number of rounds for the reads and the conversation list. An odd number gives the
// median a true middle value; with 5, our side goes first in rounds 0, 2 and 4.
constexpr int kTxRounds = 5;

const char *kPayload = R"({"content":"这是一条用来测试写入速度的消息 benchmark text"})";

// The C API side: one connection, the same pragmas, statements prepared once.
class Raw
{
public:
    // The file must already hold the schema, since nothing here creates tables. The synchronous
    // and foreign_keys settings belong to a connection, not to the file, so they have to be set
    // again here to match our side.
    explicit Raw(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Raw()
    {
        // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any statement is still
        // open, and the connection would stay open. Finalizing a null statement does nothing.
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    void exec(const char *sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // The returned statement belongs to this object and stays valid until it is destroyed, so
    // callers reset it but do not finalize it.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
        m_statements.push_back(s);
        return s;
    }
    sqlite3 *db() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

struct RawMessage
{
    // The integers come before the strings, unlike in the queries. readMessage fills the fields by
    // position, so a change of order here has to be repeated there.
    qint64 localSeq, convId, fromUid, toUid, timestamp;
    std::string msgId, msgType, payload, status, replyTo;
};

// Copies the column, because SQLite's pointer is only good until the statement is stepped or
// reset. NULL becomes an empty string. The length comes from sqlite3_column_bytes, asked after the
// text, so a zero byte inside the value does not cut it short.
std::string text(sqlite3_stmt *s, int i)
{
    const unsigned char *t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char *>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// The column numbers follow the select lists of the newest-page and paging queries: local_seq is
// 0, msg_id 1, timestamp 7, reply_to 9. Both queries must keep that order.
RawMessage readMessage(sqlite3_stmt *s)
{
    return RawMessage{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                      sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 7), text(s, 1), text(s, 5), text(s, 6),
                      text(s, 8), text(s, 9)};
}

const char *kRawInsert = "INSERT OR REPLACE INTO im_message_local "
                         "(msg_id, conv_id, from_uid, to_uid, msg_type, payload, timestamp, status, reply_to) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Sender 42, receiver 7, type, payload and status match what message() builds for our side, so
// both files receive the same rows.
void rawInsert(sqlite3_stmt *s, const std::string &id, qint64 conv, qint64 ts)
{
    // SQLite takes its own copy, because the id may be a temporary from key() that dies after the
    // call while the binding remains. The other texts outlive the statement and are bound without
    // a copy.
    sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, conv);
    sqlite3_bind_int64(s, 3, 42);
    sqlite3_bind_int64(s, 4, 7);
    sqlite3_bind_text(s, 5, "text", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 6, kPayload, -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 7, ts);
    sqlite3_bind_text(s, 8, "received", -1, SQLITE_STATIC);
    sqlite3_bind_null(s, 9);
    sqlite3_step(s);
    // Without the reset, the next call's binds would be refused, as a stepped statement accepts no
    // new values.
    sqlite3_reset(s);
}

MessageModel message(const QString &id, qint64 conv, qint64 ts)
{
    return MessageModel(id, conv, 42, 7, QString(MessageType::Text), QString::fromUtf8(kPayload), ts,
                        QString(MessageStatus::Received));
}

using benchutil::key;

// The window's event loop between phases: the log is checkpointed off this thread once
// writes pause, as in the app (SQLite's own checkpoint runs inside the C API side's commits).
void settle()
{
    // processEvents returns as soon as nothing is pending, so the loop keeps calling it until 600
    // ms have passed. That gives timers and results from the worker the chance to be handled on
    // this thread.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Reads the clock without restarting it: 2500000 ns give 2.5.
double ms(QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Takes a copy, so the caller's rounds keep their order for the printed list. The values 9 3 5 4 8
// sort to 3 4 5 8 9 and give 5; with an even count it is the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

QString list(const std::vector<double> &v, int decimals = 0)
{
    QStringList out;
    for (double x : v)
        out.append(QString::number(x, 'f', decimals));
    return out.join(u' ');
}

// Both files in the same state before a timed write: the window's checkpoint has run, then
// each log is checkpointed and restarted, outside the clock.
void sameState(Raw &raw)
{
    // The order matters: our own checkpoint gets its time first, so it does not compete with the
    // explicit one. RESTART also waits for readers of the log, so that the next write begins at
    // the log's start instead of extending it.
    settle();
    DBHelper::instance().runOnce(QStringLiteral("PRAGMA wal_checkpoint(RESTART)"), {});
    raw.exec("PRAGMA wal_checkpoint(RESTART)");
}

// The settings that decide the write path's cost, as each connection has them.
QString pragmas(sqlite3 *db)
{
    QStringList out;
    for (const char *name : {"journal_mode", "synchronous", "foreign_keys", "cache_size", "page_size", "mmap_size",
                             "temp_store", "locking_mode", "wal_autocheckpoint", "cache_spill"}) {
        sqlite3_stmt *s = nullptr;
        const std::string sql = std::string("PRAGMA ") + name;
        QString value = QStringLiteral("?");
        // The step runs only if the prepare succeeded. On failure the statement stays null, the
        // value stays a question mark, and finalizing is still allowed. The text is copied before
        // the finalize, which would invalidate it.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        out.append(QStringLiteral("%1=%2").arg(QLatin1String(name), value));
    }
    return out.join(u' ');
}

// Even rounds run ours first, odd rounds the C API first.
template<typename Ours, typename Raw>
void inTurn(int round, const Ours &ours, const Raw &raw)
{
    // Inside this template Raw names the second callable's type and hides the class. Each callable
    // starts and reads the clock itself, so nothing done here is timed.
    if (round % 2 == 0) {
        ours();
        raw();
    } else {
        raw();
        ours();
    }
}

// Every row's goal: ours at most this many times the C API's time.
constexpr double kGoal = 1.2;

void row(const char *what, double ours, double raw)
{
    // For example, 540 ms against 500 ms is 1.08x and ok, while 650 ms is 1.30x and OVER. A C API
    // time of 0 gives ratio 0 instead of a division by zero.
    const double ratio = raw > 0 ? ours / raw : 0.0;
    std::printf("%-46s %10.1f ms %10.1f ms %7.2fx   %s\n", what, ours, raw, ratio,
                ratio <= kGoal ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Has to be set before the first database path is worked out, otherwise the files would land
    // in the real data directory of whoever runs this.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jixun-db-bench"));

    // Our side: uid 1's file; the C API side: uid 2's file, both with the schema made by DBHelper.
    DBHelper &helper = DBHelper::instance();
    // Opening uid 2 first makes its file and schema; closing it leaves that file to the C API
    // connection alone. After this the helper stays on uid 1 until the end.
    helper.switchUser(2);
    helper.close();
    sessionuid::pinForTests(1);
    helper.switchUser(1);
    Raw raw(DBHelper::databasePath(2));

    ConversationDAO conversations;
    MessageDAO messages;
    // Both sides get the same two conversation rows before any message refers to them. For
    // conversation 2 the assembled statement ends in VALUES (2, 1, 2).
    for (qint64 conv : {kSmallConv, kBigConv}) {
        conversations.insertOrReplace(Conversation::fromJson(Json{{"convId", conv}, {"targetId", conv}}));
        std::string sql = key("INSERT INTO im_conversation_local (conv_id, type, target_id) VALUES (", conv);
        sql += key(", 1, ", conv) + ")";
        raw.exec(sql.c_str());
    }
    sqlite3_stmt *rawIns = raw.prepare(kRawInsert);

    {
        // The variant holds a sqlite3 pointer, so its data is the address of that pointer and
        // needs one more dereference. The connection still belongs to the Qt driver and must not
        // be closed here.
        const QVariant handle = helper.database().driver()->handle();
        sqlite3 *ours = *static_cast<sqlite3 *const *>(handle.constData());
        std::printf("ours:  %s\nC API: %s\n", qPrintable(pragmas(ours)), qPrintable(pragmas(raw.db())));
        std::printf("(ours checkpoints on a worker once writes pause, the C API side inside its commits)\n\n");
    }
    std::printf("%-46s %13s %13s %8s   goal <= %.2fx\n", "", "ours", "C API", "ratio", kGoal);

    // "list" as the first argument runs the conversation list alone (for callgrind).
    const bool listOnly = argc > 1 && qstrcmp(argv[1], "list") == 0;
    QElapsedTimer t;
    if (!listOnly) {
        // (1) Inserts, one call at a time (each its own commit), then in one transaction. One
        // call each runs in rounds of alternating order, so that neither side always goes first
        // (on a fresh file, beside the other's checkpoint); the rounds' times are added up.
        double oursSingle = 0, rawSingle = 0;
        std::vector<double> oursRounds, rawRounds;
        const int perRound = kInserts / kTxRounds;
        for (int round = 0; round < kTxRounds; ++round) {
            // With 20000 rows per round, round 2 covers ids a40000 to a59999, so no id comes up
            // twice on one side.
            const int from = round * perRound;
            const auto runOurs = [&] {
                // Building the id and the model is inside the clock here, as building the key is
                // on the C API side. The transaction phase prepares both beforehand.
                t.restart();
                for (int i = from; i < from + perRound; ++i)
                    messages.insert(message(QStringLiteral("a%1").arg(i), kSmallConv, 1700000000000 + i));
                oursRounds.push_back(ms(t));
                oursSingle += oursRounds.back();
            };
            const auto runRaw = [&] {
                t.restart();
                for (int i = from; i < from + perRound; ++i)
                    rawInsert(rawIns, key("a", i), kSmallConv, 1700000000000 + i);
                rawRounds.push_back(ms(t));
                rawSingle += rawRounds.back();
            };
            inTurn(round, runOurs, runRaw);
        }
        row("insert 100 000, one call each", oursSingle, rawSingle);
        std::printf("%-46s %s | %s\n", qPrintable(QStringLiteral("  %1 rounds, ours | C API (ms)").arg(kTxRounds)),
                    qPrintable(list(oursRounds)), qPrintable(list(rawRounds)));
        settle();

        // In one transaction: several rounds in alternating order, each side starting from the
        // same file state (the window's checkpoint done, both logs checkpointed and restarted) and
        // with its input built before the clock. Neither side checkpoints inside the clock (ours
        // does it on a worker once writes pause; the C API side's automatic checkpoint, which
        // would run inside its COMMIT, is off for this phase). The median of each side counts.
        raw.exec("PRAGMA wal_autocheckpoint = 0");
        std::vector<double> oursTx, rawTx;
        for (int round = 0; round < kTxRounds; ++round) {
            // The round is part of the id, as in b3_17. Repeating ids across rounds could turn
            // later inserts into replacements, which cost something else.
            const std::string prefix = key("b", round) + "_";
            std::vector<MessageModel> models;
            std::vector<std::string> ids;
            models.reserve(kInserts);
            ids.reserve(kInserts);
            for (int i = 0; i < kInserts; ++i) {
                ids.push_back(key(prefix.c_str(), i));
                models.push_back(message(QString::fromStdString(ids.back()), kSmallConv, 1700000000000 + i));
            }
            const auto runOurs = [&] {
                // Called by each side just before its own clock, not once per round, because the
                // side that ran first has just filled its log again.
                sameState(raw);
                t.restart();
                // The clock is read after withLock returns, so the end of the transaction is
                // included, as COMMIT is on the other side.
                helper.withLock([&] {
                    for (const MessageModel &m : models)
                        messages.insert(m);
                });
                oursTx.push_back(ms(t));
            };
            const auto runRaw = [&] {
                sameState(raw);
                t.restart();
                raw.exec("BEGIN");
                for (int i = 0; i < kInserts; ++i)
                    rawInsert(rawIns, ids[size_t(i)], kSmallConv, 1700000000000 + i);
                raw.exec("COMMIT");
                rawTx.push_back(ms(t));
            };
            inTurn(round, runOurs, runRaw);
        }
        // Back to SQLite's default of 1000 pages, so that the large fills below do not let this
        // side's log grow without limit.
        raw.exec("PRAGMA wal_autocheckpoint = 1000");
        row(qPrintable(QStringLiteral("insert 100 000, one transaction (median of %1)").arg(kTxRounds)), median(oursTx),
            median(rawTx));
        std::printf("%-46s %s | %s\n", "  each round, ours | C API (ms)", qPrintable(list(oursTx)), qPrintable(list(rawTx)));
        settle();

        // (2) A 200 000-message conversation: the newest page, then paging back to the start.
        helper.withLock([&] {
            for (int i = 0; i < kBigConversation; ++i)
                messages.insert(message(QStringLiteral("c%1").arg(i), kBigConv, 1700000000000 + i));
        });
        raw.exec("BEGIN");
        for (int i = 0; i < kBigConversation; ++i)
            rawInsert(rawIns, key("c", i), kBigConv, 1700000000000 + i);
        raw.exec("COMMIT");
        settle();

        const char *tailSql = "SELECT local_seq, msg_id, conv_id, from_uid, to_uid, msg_type, payload, timestamp, status, "
                              "reply_to FROM im_message_local WHERE conv_id = ? AND (deleted IS NULL OR deleted = 0) "
                              "ORDER BY local_seq DESC LIMIT 30";
        // Pages continue from a sequence number instead of an OFFSET, so going deeper does not
        // mean stepping over all the newer rows again. The comparison is strict, so the row a page
        // ended on is not returned twice.
        const char *pageSql = "SELECT local_seq, msg_id, conv_id, from_uid, to_uid, msg_type, payload, timestamp, status, "
                              "reply_to FROM im_message_local WHERE conv_id = ? AND local_seq < ? AND "
                              "(deleted IS NULL OR deleted = 0) ORDER BY local_seq DESC LIMIT ?";
        sqlite3_stmt *rawTail = raw.prepare(tailSql);
        sqlite3_stmt *rawPage = raw.prepare(pageSql);
        // The caller binds the parameters first; the reset keeps them. Rows arrive newest first
        // and are turned round, so front() is the oldest row and its local_seq is where the next
        // older page starts.
        auto rawLoad = [&](sqlite3_stmt *s) {
            std::vector<RawMessage> out;
            while (sqlite3_step(s) == SQLITE_ROW)
                out.push_back(readMessage(s));
            sqlite3_reset(s);
            std::reverse(out.begin(), out.end());
            return out;
        };

        // Reads are short: each is timed in rounds of alternating order and the medians count.
        constexpr int kTails = 1000;
        std::vector<double> oursTails, rawTails, oursPaging, rawPaging;
        qint64 pages = 0;
        for (int round = 0; round < kTxRounds; ++round) {
            inTurn(
                round,
                [&] {
                    t.restart();
                    for (int i = 0; i < kTails; ++i)
                        messages.loadTail(kBigConv);
                    oursTails.push_back(ms(t));
                },
                [&] {
                    t.restart();
                    for (int i = 0; i < kTails; ++i) {
                        sqlite3_bind_int64(rawTail, 1, kBigConv);
                        rawLoad(rawTail);
                    }
                    rawTails.push_back(ms(t));
                });
            inTurn(
                round,
                [&] {
                    t.restart();
                    // The lambda runs once per round, so the count starts again each time and the
                    // label shows the last round's pages.
                    pages = 0;
                    // An empty page ends the loop. Taking the first message as the next starting
                    // point relies on pages being ordered oldest first.
                    for (auto page = messages.loadTail(kBigConv); !page.isEmpty(); ++pages)
                        page = messages.loadBeforeSeq(kBigConv, *page.first().localSeq, kPage);
                    oursPaging.push_back(ms(t));
                },
                [&] {
                    t.restart();
                    sqlite3_bind_int64(rawTail, 1, kBigConv);
                    // 200000 rows in pages of 30 make 6666 full pages and one of 20, after which
                    // one more query finds nothing and ends the loop.
                    for (auto page = rawLoad(rawTail); !page.empty();) {
                        sqlite3_bind_int64(rawPage, 1, kBigConv);
                        sqlite3_bind_int64(rawPage, 2, page.front().localSeq);
                        sqlite3_bind_int64(rawPage, 3, kPage);
                        page = rawLoad(rawPage);
                    }
                    rawPaging.push_back(ms(t));
                });
        }
        row("newest 30 of 200 000, x1000 (median)", median(oursTails), median(rawTails));
        std::printf("%-46s %s | %s\n", "  each round, ours | C API (ms)", qPrintable(list(oursTails)),
                    qPrintable(list(rawTails)));
        row(qPrintable(QStringLiteral("page back through 200 000 (%1 pages, median)").arg(pages)), median(oursPaging),
            median(rawPaging));
        std::printf("%-46s %s | %s\n", "  each round, ours | C API (ms)", qPrintable(list(oursPaging)),
                    qPrintable(list(rawPaging)));
    }

    // (3) The conversation list of 5 000 conversations.
    helper.withLock([&] {
        // Ids 10000 to 14999 stay clear of conversations 1 and 2. Every hundredth one is pinned,
        // 50 in all, so the sort has both groups to order.
        for (int i = 0; i < kConversations; ++i) {
            Conversation c = Conversation::fromJson(Json{{"convId", 10000 + i}, {"targetId", 10000 + i}});
            c.lastMsg = QStringLiteral("最后一条消息 %1").arg(i);
            c.lastMsgAt = QString::number(1700000000000 + i * 1000);
            c.name = QStringLiteral("好友 %1").arg(i);
            c.pinned = i % 100 == 0;
            conversations.insertOrReplace(c);
        }
    });
    raw.exec("BEGIN");
    {
        // The owner is uid 1, the one pinned for our side. The seven parameters are id, target,
        // last message, its time, the update time, pinned and name; the rest is fixed in the SQL.
        sqlite3_stmt *s = raw.prepare("INSERT INTO im_conversation_local (conv_id, type, owner_uid, target_id, "
                                      "last_msg, last_msg_type, last_msg_status, last_msg_at, updated_at, unread, "
                                      "mute, pinned, name, avatar, burn_seconds, last_from_uid) "
                                      "VALUES (?, 1, 1, ?, ?, '', '', ?, ?, 0, 0, ?, ?, 'assets/avatar_default.png', "
                                      "0, 0)");
        for (int i = 0; i < kConversations; ++i) {
            const std::string last = key("最后一条消息 ", i), name = key("好友 ", i);
            sqlite3_bind_int64(s, 1, 10000 + i);
            sqlite3_bind_int64(s, 2, 10000 + i);
            sqlite3_bind_text(s, 3, last.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 4, 1700000000000 + i * 1000);
            sqlite3_bind_int64(s, 5, 1700000000000);
            sqlite3_bind_int(s, 6, i % 100 == 0);
            sqlite3_bind_text(s, 7, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
    }
    raw.exec("COMMIT");
    settle();

    // The column order is tied to the numbers used when the rows are read below. There is no
    // filter, so the two message conversations are listed along with the 5000.
    sqlite3_stmt *rawList = raw.prepare(
        "SELECT conv_id, type, owner_uid, target_id, last_msg, last_msg_type, last_msg_status, last_from_uid, "
        "last_msg_at, updated_at, unread, mute, pinned, name, burn_seconds, avatar FROM im_conversation_local "
        "ORDER BY pinned DESC, last_msg_at DESC");
    struct RawConversation
    {
        // Filled by position with the integers first, so the column numbers jump: lastFromUid
        // reads column 7, burn column 14, and the strings columns 4, 5, 6, 13 and 15.
        qint64 convId, type, ownerUid, targetId, lastFromUid, lastMsgAt, updatedAt, unread, mute, pinned, burn;
        std::string lastMsg, lastMsgType, lastMsgStatus, name, avatar;
    };
    // One load is short, so 20 are timed together and the sum is divided: 100 ms for the batch is
    // reported as 5 ms per load.
    constexpr int kLoads = 20;
    qsizetype listed = 0;
    std::vector<double> oursLists, rawLists;
    for (int round = 0; round < kTxRounds; ++round) {
        inTurn(
            round,
            [&] {
                t.restart();
                for (int i = 0; i < kLoads; ++i)
                    listed = conversations.loadAll().size();
                oursLists.push_back(ms(t) / kLoads);
            },
            [&] {
                t.restart();
                for (int i = 0; i < kLoads; ++i) {
                    // Built and freed again for each load inside the clock, so the C API side also
                    // pays for holding the result. The name hides the list() function within this
                    // loop.
                    std::vector<RawConversation> list;
                    while (sqlite3_step(rawList) == SQLITE_ROW)
                        list.push_back(RawConversation{
                            sqlite3_column_int64(rawList, 0), sqlite3_column_int64(rawList, 1),
                            sqlite3_column_int64(rawList, 2), sqlite3_column_int64(rawList, 3),
                            sqlite3_column_int64(rawList, 7), sqlite3_column_int64(rawList, 8),
                            sqlite3_column_int64(rawList, 9), sqlite3_column_int64(rawList, 10),
                            sqlite3_column_int64(rawList, 11), sqlite3_column_int64(rawList, 12),
                            sqlite3_column_int64(rawList, 14), text(rawList, 4), text(rawList, 5), text(rawList, 6),
                            text(rawList, 13), text(rawList, 15)});
                    sqlite3_reset(rawList);
                }
                rawLists.push_back(ms(t) / kLoads);
            });
    }
    row(qPrintable(QStringLiteral("conversation list of %1, per load (median)").arg(listed)), median(oursLists),
        median(rawLists));
    std::printf("%-46s %s | %s\n", "  each round, ours | C API (ms)", qPrintable(list(oursLists, 1)),
                qPrintable(list(rawLists, 1)));

    // Closes our connection while the application object still exists. The C API connection closes
    // when main returns, and the temporary directory, declared first, is removed last.
    helper.close();
    return 0;
}
