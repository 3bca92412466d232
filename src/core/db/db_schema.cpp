/*
 * Holds the SQL that builds a user's local database and works out from it the column names of each
 * table. The tables must be created before the indexes, which refer to them; IF NOT EXISTS lets
 * both lists run again on a file that already has them. The column list comes from running the
 * table statements in a throwaway in-memory database and reading the schema back, so it follows
 * any edit to them. Each list is built on first use and kept until the program ends.
 */
#include "core/db/db_schema.h"

#include <sqlite3.h>

namespace dbschema {

// IF NOT EXISTS leaves an existing table as it is, so a column added here reaches only files that
// lack the table; older files need an ALTER TABLE.
const QStringList &createTables()
{
    static const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS im_conversation_local ("
                       "conv_id INTEGER PRIMARY KEY, "
                       "type INTEGER NOT NULL, "
                       "owner_uid INTEGER, "
                       "target_id INTEGER, "
                       "last_msg TEXT, "
                       "last_msg_type TEXT, "
                       "last_msg_status TEXT, "
                       "last_from_uid INTEGER, "
                       "last_msg_at INTEGER, "
                       "updated_at INTEGER, "
                       "unread INTEGER DEFAULT 0, "
                       "mute INTEGER DEFAULT 0, "
                       "pinned INTEGER DEFAULT 0, "
                       "name TEXT, "
                       "burn_seconds INTEGER DEFAULT 0, "
                       "avatar TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS im_message_local ("
                       "local_seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "msg_id TEXT UNIQUE, "
                       "conv_id INTEGER NOT NULL, "
                       "from_uid INTEGER, "
                       "to_uid INTEGER, "
                       "msg_type TEXT NOT NULL, "
                       "payload TEXT NOT NULL, "
                       "timestamp INTEGER, "
                       "status TEXT DEFAULT 'received', "
                       "deleted INTEGER DEFAULT 0, "
                       "reply_to TEXT DEFAULT NULL, "
                       "FOREIGN KEY (conv_id) REFERENCES im_conversation_local(conv_id) ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS im_friend_local ("
                       "owner_id INTEGER NOT NULL, "
                       "friend_id INTEGER NOT NULL, "
                       "name TEXT, "
                       "remark TEXT, "
                       "avatar TEXT, "
                       "status INTEGER DEFAULT 1, "
                       "created_at INTEGER, "
                       "deleted INTEGER DEFAULT 0, "
                       "PRIMARY KEY (owner_id, friend_id))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS im_group_local ("
                       "group_id INTEGER PRIMARY KEY, "
                       "name TEXT NOT NULL, "
                       "avatar TEXT, "
                       "owner_id INTEGER, "
                       "notice TEXT, "
                       "member_count INTEGER DEFAULT 1, "
                       "created_at INTEGER, "
                       "updated_at INTEGER, "
                       "deleted INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS im_group_member_local ("
                       "group_id INTEGER NOT NULL, "
                       "user_id INTEGER NOT NULL, "
                       "nickname TEXT, "
                       "avatar TEXT, "
                       "role INTEGER DEFAULT 0, "
                       "mute_until INTEGER, "
                       "joined_at INTEGER, "
                       "deleted INTEGER DEFAULT 0, "
                       "PRIMARY KEY (group_id, user_id))"),
    };
    return statements;
}

const QStringList &createIndexes()
{
    // Column order matters: with conv_id first and local_seq second, the rows of one conversation
    // come out already sorted. friend_id has an index of its own because the friend table's
    // primary key starts with owner_id and cannot serve a search by friend_id alone.
    static const QStringList statements{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_conv_time ON im_message_local(conv_id, timestamp)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_friend_owner ON im_friend_local(owner_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_group_owner ON im_group_local(owner_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_group_member ON im_group_member_local(group_id)"),
        // Pages of a conversation go by local order: without this, each page sorts the whole conversation.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_msg_conv_seq ON im_message_local(conv_id, local_seq)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_conv_order ON im_conversation_local(pinned, last_msg_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_friend_friend ON im_friend_local(friend_id)"),
    };
    return statements;
}

const QList<std::pair<QString, QStringList>> &columns()
{
    // Read from the statements themselves, built once in memory: no second copy of the
    // schema to keep in step.
    static const QList<std::pair<QString, QStringList>> tables = [] {
        QList<std::pair<QString, QStringList>> out;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, so it is closed here
            // too; closing null does nothing. The empty list is then kept for the rest of the run.
            sqlite3_close(db);
            return out;
        }
        for (const QString &sql : createTables())
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt *names = nullptr;
        // The name filter drops sqlite_sequence, the table SQLite adds by itself for
        // AUTOINCREMENT. Ordering by rowid gives the tables in the order they were created.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid",
                           -1, &names, nullptr);
        // `names` stays null if the statement could not be prepared; the loop is then skipped, and
        // finalizing null is harmless.
        while (names && sqlite3_step(names) == SQLITE_ROW)
            out.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(names, 0))), {}});
        sqlite3_finalize(names);
        for (auto &[table, cols] : out) {
            sqlite3_stmt *info = nullptr;
            const QByteArray sql = "PRAGMA table_info(" + table.toUtf8() + ")";
            sqlite3_prepare_v2(db, sql.constData(), -1, &info, nullptr);
            // Column 1 of table_info is the column's name, column 0 its position: im_friend_local
            // gives (0, owner_id), (1, friend_id) and so on, so `cols` keeps the declared order.
            while (info && sqlite3_step(info) == SQLITE_ROW)
                cols.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1))));
            sqlite3_finalize(info);
        }
        // Both kinds of statement are finalized by now; sqlite3_close() would refuse with
        // SQLITE_BUSY while one was still open.
        sqlite3_close(db);
        return out;
    }();
    return tables;
}

} // namespace dbschema
