/*
 * Holds the UI side's connection to the signed-in user's SQLite file, opened at the first
 * statement and reopened when the session's uid has changed. Opening claims the file, prepares its
 * schema and only then stores the connection in the members. Statements run through one of two
 * caches, QSqlQuery objects or raw sqlite3 statements, and close empties both before the handle
 * goes. begin, commit and rollback share a depth count that turns nested transactions into
 * savepoints. While journaling is on, successful writes are also recorded in groups, which replay
 * can run again.
 */
#include "core/db/db_helper.h"

#include "core/auth/session_uid.h"
#include "core/db/db_file.h"
#include "core/db/db_schema.h"
#include "core/db/wal_checkpointer.h"
#include "utils/private_dir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QStringEncoder>
#include <sqlite3.h>
#include <functional>

namespace {

// The file is not a database we can read: not SQLite at all, damaged, or another
// program's database.
class UnreadableDatabase : public DbError
{
public:
    using DbError::DbError;
};

// The error of a failed statement: DbFull when the disk had no room for it, DbBusy when
// another connection's lock kept it out.
[[noreturn]] void throwFailed(const QString &text, int code)
{
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    if ((code & 0xff) == SQLITE_FULL)
        throw DbFull(text.toStdString());
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        throw DbBusy(text.toStdString());
    throw DbError(text.toStdString());
}

int codeOf(const QSqlQuery &q) { return q.lastError().nativeErrorCode().toInt(); }

void execOrThrow(QSqlQuery &q, const QString &sql)
{
    if (q.exec(sql))
        return;
    const QString text = "[DB] " + sql + ": " + q.lastError().text();
    const int code = q.lastError().nativeErrorCode().toInt() & 0xff; // the primary of an extended code
    // Only these two codes speak of the file's content, and they make open() move the file aside.
    // Other failures, such as a lock or a full disk, must not cost the user the file, so they stay
    // plain errors.
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        throw UnreadableDatabase(text.toStdString());
    throw DbError(text.toStdString());
}

int countOf(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    execOrThrow(q, sql);
    return q.next() ? q.value(0).toInt() : 0;
}

int userVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

// SQLite answers table_info for an unknown table with no rows rather than an error, so an empty
// list means the table does not exist. Field 1 of each row is the column's name.
QStringList columnsOf(QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("PRAGMA table_info(%1);").arg(table));
    QStringList out;
    while (q.next())
        out.append(q.value(1).toString());
    return out;
}

bool hasColumn(QSqlDatabase &db, const QString &table, const QString &column)
{
    return columnsOf(db, table).contains(column);
}

// What the file lacks of the tables and columns this client reads and writes, beyond what
// opening it at `version` adds (a new file's tables; the column schema 3 added); "" when
// nothing. Another shape would fail statement by statement and lose what they wrote.
QString missingShape(QSqlDatabase &db, int version)
{
    QStringList missing;
    for (const auto &[table, wanted] : dbschema::columns()) {
        const QStringList have = columnsOf(db, table);
        if (have.isEmpty()) {
            // At version 0 a missing table is no fault, because prepareSchema is about to create
            // it.
            if (version != 0)
                missing.append(table);
            continue;
        }
        for (const QString &column : wanted) {
            // An older file with a version above 0 may lack burn_seconds, as the upgrade adds it.
            // At version 0 the upgrade does not run, so a conversation table already there without
            // that column is reported.
            const bool added = version > 0 && version < DBHelper::SchemaVersion
                               && table == QLatin1String("im_conversation_local")
                               && column == QLatin1String("burn_seconds");
            if (!have.contains(column) && !added)
                missing.append(table + u'.' + column);
        }
    }
    return missing.join(QStringLiteral(", "));
}

} // namespace

DBHelper &DBHelper::instance()
{
    static DBHelper self;
    // Closed with the application, before the statics die: Qt's SQL module frees a
    // statement's result only while its own statics live.
    [[maybe_unused]] static const bool closedWithTheApp = [] {
        qAddPostRoutine([] { self.close(); });
        return true;
    }();
    return self;
}

QString DBHelper::databasesDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/databases");
}

QString DBHelper::databasePath(qint64 uid)
{
    return databasesDir() + QStringLiteral("/im_velmora_local_%1.db").arg(uid);
}

bool DBHelper::isOpen() const { return m_dbUid.has_value() && m_db.isOpen(); }

QSqlDatabase DBHelper::database() const { return m_db; }

// Statements come through here before they look in a cache, because a changed uid closes the old
// connection and empties both caches. A statement fetched before this call could belong to the
// closed file.
QSqlDatabase DBHelper::ensureDatabase()
{
    const qint64 uid = sessionuid::current();
    if (uid < 1)
        throw DbError("[DB] ❌ 未登录，无法打开用户数据库");
    if (m_dbUid == uid && m_db.isOpen())
        return m_db;
    close();
    open(uid);
    return m_db;
}

// Reopens even when the uid is already the open one. ensureDatabase goes by the session's uid, so
// the two must agree, or the next statement switches files again.
void DBHelper::switchUser(qint64 uid)
{
    close();
    open(uid);
    qDebug().noquote() << QStringLiteral("[DB] 🔄 已切换至用户 %1 数据库").arg(uid);
}

void DBHelper::open(qint64 uid)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw DbError("[DB] SQLite driver QSQLITE not available");
    if (!privatedir::ensure(databasesDir()))
        throw DbError("[DB] ❌ 数据库目录不可用 (不是本用户的目录或是符号链接)");
    const QString path = databasePath(uid);
    qDebug().noquote() << "[DB] 打开用户数据库: " + path;

    const QString connection = QStringLiteral("im_user_%1").arg(uid);
    // A file that cannot serve as the user's database is kept under another name and a
    // fresh one takes its place; failing again on the fresh file is a real error.
    for (int attempt = 0;; ++attempt) {
        // Added anew on each attempt, since both handlers below remove the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        try {
            // Comes before db.open() so that SQLite never opens a file that was refused.
            if (!dbfile::claim(path))
                throw UnreadableDatabase("[DB] not this user's SQLite file (a link, not a regular file, someone else's, or not SQLite)");
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open())
                throw DbError(("cannot open database: " + db.lastError().text()).toStdString());
            // SQLite opens lazily, so a successful open() says little about the content. The first
            // queries in here are what reveal a file that is not a database.
            prepareSchema(db);
            // Set only once everything above has succeeded, so a failed open leaves no
            // half-prepared connection in the members.
            m_db = db;
            break;
        } catch (const UnreadableDatabase &e) {
            db.close();
            // The last copy of the handle has to go before removeDatabase, or Qt warns that the
            // connection is still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            // Rethrown as a plain DbError on the second attempt, which ends the loop: at most one
            // file is moved aside per open.
            if (attempt > 0)
                throw DbError(e.what());
            qWarning().noquote() << QStringLiteral("[DB] ⚠️ 数据库文件无法使用: ") + QString::fromUtf8(e.what());
            // Runs after the connection is closed, so SQLite no longer holds the files being
            // renamed. If a rename fails, its DbError leaves open() with the connection already
            // removed.
            const QString kept = dbfile::moveAside(path);
            qWarning().noquote() << QStringLiteral("[DB] ⚠️ 原文件已另存为 %1，重新创建数据库").arg(kept);
        } catch (...) {
            // Errors that do not condemn the file end here: the connection is removed and the file
            // stays under its own name.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw;
        }
    }
    m_connection = connection;
    m_dbUid = uid;
    // Reads m_db, so it must follow the assignment above. Without a handle no checkpointer is
    // attached, and cachedStatement throws while run() still works.
    m_raw = rawHandle();
    if (m_raw)
        WalCheckpointer::instance().attach(m_raw, path);
    qDebug().noquote() << QStringLiteral("[DB] ✅ 数据库已打开 (uid=%1)").arg(uid);
}

void DBHelper::prepareSchema(QSqlDatabase &db)
{
    // Read before anything is written: a file that is not SQLite fails here, and another
    // program's database (tables, none of ours) is left as it is.
    const int tables = countOf(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                                  "AND name NOT LIKE 'sqlite%'"));
    // A newly created, empty file has no tables and passes this check and the next.
    if (tables > 0 && countOf(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                                 "AND name = 'im_message_local'")) == 0)
        throw UnreadableDatabase("[DB] the file holds another program's tables");
    if (tables > 0)
        if (const QString missing = missingShape(db, userVersion(db)); !missing.isEmpty())
            throw UnreadableDatabase(("[DB] the file lacks " + missing).toStdString());
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("PRAGMA journal_mode = WAL"));
    execOrThrow(q, QStringLiteral("PRAGMA synchronous = NORMAL"));
    // A log that grew during a long write goes back to this size once it starts over,
    // instead of keeping its largest size on disk.
    execOrThrow(q, QStringLiteral("PRAGMA journal_size_limit = 67108864"));

    // Each step runs in one transaction with its version bump.
    const int version = userVersion(db);
    // SQLite rolls back table changes and user_version alike. If a step fails or the program dies
    // before COMMIT, the file keeps its old version and the whole step runs again at the next
    // open.
    auto inTransaction = [&](const std::function<void()> &step) {
        execOrThrow(q, QStringLiteral("BEGIN"));
        try {
            step();
            execOrThrow(q, QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
            execOrThrow(q, QStringLiteral("COMMIT"));
        } catch (...) {
            // The result is ignored so that the error that stopped the step is the one passed on.
            q.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    };
    if (version == 0) {
        inTransaction([&] {
            for (const QString &sql : dbschema::createTables())
                execOrThrow(q, sql);
            for (const QString &sql : dbschema::createIndexes())
                execOrThrow(q, sql);
        });
        qDebug().noquote() << "[DB] ✅ 数据表创建完成";
    } else if (version < SchemaVersion) {
        qDebug().noquote() << QStringLiteral("[DB] 🔼 数据库升级: %1 → %2").arg(version).arg(SchemaVersion);
        inTransaction([&] {
            // ADD COLUMN fails when the column exists already, so a file that has it only gets the
            // new version number.
            if (!hasColumn(db, QStringLiteral("im_conversation_local"), QStringLiteral("burn_seconds"))) {
                execOrThrow(q, QStringLiteral("ALTER TABLE im_conversation_local ADD COLUMN burn_seconds INTEGER DEFAULT 0;"));
                qDebug().noquote() << "[DB] ✨ 已添加 burn_seconds 字段";
            }
        });
    }
    // Files written by older builds lack the look-up indexes; adding them changes no data.
    if (version != 0 && version <= SchemaVersion)
        for (const QString &sql : dbschema::createIndexes())
            execOrThrow(q, sql);
    // This setting belongs to the connection, not the file, so each open needs it. SQLite ignores
    // it inside a transaction, which is why it stands after the steps.
    execOrThrow(q, QStringLiteral("PRAGMA foreign_keys = ON;"));
}

// Counts rows changed through this connection since it was opened, not those written by other
// connections. The count starts over after a reopen, so compare two values only within one open
// connection. Gives 0 without a handle.
qint64 DBHelper::changeCount() const
{
    sqlite3 *raw = rawHandle();
    return raw ? qint64(sqlite3_total_changes64(raw)) : 0;
}

sqlite3 *DBHelper::rawHandle() const
{
    if (!m_db.isValid())
        return nullptr;
    const QVariant handle = m_db.driver()->handle();
    // The variant holds the pointer itself, so constData() points to a sqlite3* and is
    // dereferenced once. The type name is checked first because another driver would store
    // something else there.
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData())
                                                                           : nullptr;
}

// Can be called with nothing open. Query objects and raw statements go first, then the connection.
// Cursors and statements that callers still hold must not be used afterwards.
void DBHelper::close()
{
    if (m_db.isOpen())
        WalCheckpointer::instance().detach(m_raw);
    m_statements.clear();
    // Our own statements must be gone before the driver closes the handle.
    for (auto &entry : m_rawStatements)
        sqlite3_finalize(entry.second);
    m_rawStatements.clear();
    m_raw = nullptr;
    // SQLite rolls back an unfinished transaction when its connection closes. With the depth at 0,
    // a late rollback() does nothing and the next begin() starts an outermost transaction.
    m_txDepth = 0;
    if (m_connection.isEmpty())
        return;
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_dbUid.reset();
    qDebug().noquote() << "[DB] 数据库已关闭";
}

// The exact text is the key, and entries stay until close, so values belong in the arguments and
// not in the text. Callers using the same text share one query: running it again discards the rows
// the earlier caller was reading.
QSqlQuery &DBHelper::prepared(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it->second;
    auto q = std::make_unique<QSqlQuery>(m_db);
    q->setForwardOnly(true);
    if (!q->prepare(sql))
        throw DbError(("[DB] " + sql + ": " + q->lastError().text()).toStdString());
    return *m_statements.emplace(sql, std::move(q)).first->second;
}

DBHelper::Statement DBHelper::run(const QString &sql, std::initializer_list<QVariant> args)
{
    return run(sql, QVariantList(args));
}

DBHelper::Statement DBHelper::run(const QString &sql, const QVariantList &args)
{
    ensureDatabase();
    QSqlQuery &q = prepared(sql);
    // Qt counts positions from 0, while the raw bind below counts from 1.
    for (int i = 0; i < args.size(); ++i)
        q.bindValue(i, args[i]);
    if (!q.exec())
        throwFailed("[DB] " + sql + ": " + q.lastError().text(), codeOf(q));
    journal(sql, args);
    return Statement(&q);
}

// Reached only after a statement has succeeded. Transaction control is left out because replay
// brings its own, and queries are left out because they change nothing.
void DBHelper::journal(const QString &sql, const QVariantList &args)
{
    if (!m_journaling || m_txControl || sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        return;
    if (m_journal.isEmpty())
        m_journal.append(QList<Written>());
    m_journal.last().append({sql, args});
}

void DBHelper::startJournal()
{
    m_journaling = true;
    m_journal.clear();
    m_journalMarks.clear();
}

// Starts a new group only when the last one has writes, so repeated calls do not pile up empty
// ones. Writes A and B, this call, then write C give the groups {A, B} and {C}.
void DBHelper::journalGroup()
{
    if (m_journaling && (m_journal.isEmpty() || !m_journal.last().isEmpty()))
        m_journal.append(QList<Written>());
}

QList<QList<DBHelper::Written>> DBHelper::takeJournal()
{
    m_journaling = false;
    m_journalMarks.clear();
    QList<QList<Written>> out = std::exchange(m_journal, {});
    // A group can be empty when nothing followed journalGroup or when a rollback cut all its
    // writes.
    out.removeIf([](const QList<Written> &g) { return g.isEmpty(); });
    return out;
}

void DBHelper::replay(const QList<Written> &group)
{
    withLock([&] {
        // runOnce keeps no prepared statement, so one-off texts from the journal do not fill the
        // cache.
        for (const Written &w : group)
            runOnce(w.sql, w.args);
    });
}

sqlite3_stmt *DBHelper::cachedStatement(const QString &sql)
{
    ensureDatabase();
    auto it = m_rawStatements.find(sql);
    if (it != m_rawStatements.end())
        return it->second;
    if (!m_raw)
        throw DbError("[DB] SQLite handle not available");
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // PERSISTENT tells SQLite that the statement will be kept for long, so it spares the small
    // memory pool meant for short-lived ones.
    if (sqlite3_prepare_v3(m_raw, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        // Copied before the finalize, since later calls on the handle may replace the message.
        const std::string error = sqlite3_errmsg(m_raw);
        sqlite3_finalize(stmt);
        throw DbError("[DB] " + sql.toStdString() + ": " + error);
    }
    m_rawStatements.emplace(sql, stmt);
    return stmt;
}

void DBHelper::bind(sqlite3_stmt *stmt, const QString &sql, std::initializer_list<SqlArg> args, TextBuffer *keepTexts)
{
    // Texts are bound as UTF-8, the file's encoding: SQLite would otherwise convert each one
    // itself. Kept texts go into one buffer sized up front, so the bound pointers stay valid.
    // Stateless: each text is whole. Only the UI thread binds.
    static QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QString scratch;
    if (keepTexts) {
        qsizetype room = 0;
        for (const SqlArg &a : args)
            if (a.kind() == SqlArg::Kind::Text && !a.bytes())
                room += utf8.requiredSpace(a.text(scratch).size());
        keepTexts->resize(room);
    }
    char *out = keepTexts ? keepTexts->data() : nullptr;
    int i = 1;
    for (const SqlArg &a : args) {
        int rc = SQLITE_OK;
        switch (a.kind()) {
        case SqlArg::Kind::Null:
            rc = sqlite3_bind_null(stmt, i);
            break;
        case SqlArg::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, i, a.integer());
            break;
        case SqlArg::Kind::Real:
            rc = sqlite3_bind_double(stmt, i, a.real());
            break;
        case SqlArg::Kind::Text:
        case SqlArg::Kind::Variant:
            if (const QByteArray *bytes = a.bytes()) {
                // These bytes are already encoded. TRANSIENT makes SQLite take its own copy before
                // the call returns.
                rc = sqlite3_bind_text(stmt, i, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
            } else if (out) {
                char *start = out;
                out = utf8.appendToBuffer(out, a.text(scratch));
                // STATIC means no copy is made, so the buffer must outlive the binding. Texts lie
                // end to end: "ab" takes bytes 0 and 1, "é" takes bytes 2 and 3 and is bound from
                // byte 2 with length 2.
                rc = sqlite3_bind_text(stmt, i, start, int(out - start), SQLITE_STATIC);
            } else {
                const QByteArray copy = a.text(scratch).toUtf8();
                rc = sqlite3_bind_text(stmt, i, copy.constData(), int(copy.size()), SQLITE_TRANSIENT);
            }
            break;
        }
        // The statement stays in the cache, so it must not keep values, or pointers into the
        // caller's buffer, from a failed attempt.
        if (rc != SQLITE_OK) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            throw DbError("[DB] " + sql.toStdString() + ": bind failed");
        }
        ++i;
    }
}

DbCursor DBHelper::select(const QString &sql, std::initializer_list<SqlArg> args)
{
    sqlite3_stmt *stmt = cachedStatement(sql);
    // No shared buffer here: the cursor steps through rows after this method has returned, so
    // SQLite has to own copies of the texts.
    bind(stmt, sql, args, nullptr);
    return DbCursor(stmt);
}

qint64 DBHelper::write(const QString &sql, std::initializer_list<SqlArg> args)
{
    sqlite3_stmt *stmt = cachedStatement(sql);
    TextBuffer texts;
    bind(stmt, sql, args, &texts);
    // Declared after `texts` and therefore destroyed before it, so the bindings are gone while the
    // memory they point to still exists.
    DbCursor done(stmt); // resets the statement and drops the bound texts whatever happens
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throwFailed("[DB] " + sql + ": " + QString::fromUtf8(sqlite3_errmsg(m_raw)), rc);
    // The values are converted to variants only while journaling, which spares ordinary writes
    // that work.
    if (m_journaling) {
        QVariantList values;
        values.reserve(qsizetype(args.size()));
        for (const SqlArg &a : args)
            values.append(a.toVariant());
        journal(sql, values);
    }
    // Only meaningful after an INSERT: an UPDATE or DELETE leaves the id of an earlier insert in
    // place.
    return sqlite3_last_insert_rowid(m_raw);
}

// Prepares a query that belongs to the caller and stays out of the cache, so its rows are not
// disturbed when the same text runs elsewhere.
QSqlQuery DBHelper::runOnce(const QString &sql, const QVariantList &args)
{
    QSqlQuery q(ensureDatabase());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(("[DB] " + sql + ": " + q.lastError().text()).toStdString());
    for (int i = 0; i < args.size(); ++i)
        q.bindValue(i, args[i]);
    if (!q.exec())
        throwFailed("[DB] " + sql + ": " + q.lastError().text(), codeOf(q));
    journal(sql, args);
    return q;
}

void DBHelper::begin()
{
    // Keeps the statement below out of the journal; it is cleared on both ways out, or later
    // writes would go unrecorded.
    m_txControl = true;
    try {
        // IMMEDIATE: the write lock is taken (waiting for a worker's write) before anything is
        // read, so a write later in the transaction cannot fail at once as "database is locked".
        run(m_txDepth == 0 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT sp%1").arg(m_txDepth));
    } catch (...) {
        m_txControl = false;
        throw;
    }
    m_txControl = false;
    // Raised only after success, so a begin() that threw needs no rollback().
    ++m_txDepth;
    // For a savepoint, remembers how many writes the current group held, so that rollback can cut
    // it back to there.
    if (m_journaling && m_txDepth > 1)
        m_journalMarks.append(m_journal.isEmpty() ? 0 : m_journal.last().size());
}

void DBHelper::commit()
{
    m_txControl = true;
    try {
        // At depth 2 this releases sp1, the name begin() gave when the depth was still 1.
        run(m_txDepth == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE sp%1").arg(m_txDepth - 1));
    } catch (...) {
        m_txControl = false;
        throw;
    }
    m_txControl = false;
    // A failed COMMIT throws before this line, so the depth still stands and the caller can call
    // rollback().
    --m_txDepth;
    // Only the mark goes: the savepoint's writes stay in the journal as part of the enclosing
    // transaction.
    if (m_journaling && m_txDepth > 0 && !m_journalMarks.isEmpty())
        m_journalMarks.removeLast();
}

void DBHelper::rollback()
{
    if (m_txDepth == 0)
        return;
    // What the savepoint undoes must not be redone from the journal.
    if (m_journaling && m_txDepth > 1 && !m_journalMarks.isEmpty()) {
        // With a mark of 2 and 5 writes in the group, the last 3 are dropped.
        const qsizetype mark = m_journalMarks.takeLast();
        if (!m_journal.isEmpty() && m_journal.last().size() > mark)
            m_journal.last().resize(mark);
    }
    // Lowered before the SQL runs, so the count is right even if that fails, and it now equals the
    // number in the savepoint's name.
    --m_txDepth;
    if (!m_db.isOpen())
        return;
    // Uses its own query instead of run(), which could throw during error handling or open another
    // user's file through ensureDatabase.
    QSqlQuery q(m_db);
    if (m_txDepth == 0) {
        // The result is ignored: after some errors, such as a full disk, SQLite may have rolled
        // back by itself, and this then fails harmlessly.
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        // ROLLBACK TO undoes the writes but keeps the savepoint open, so RELEASE has to follow to
        // remove it.
        q.exec(QStringLiteral("ROLLBACK TO sp%1").arg(m_txDepth));
        q.exec(QStringLiteral("RELEASE sp%1").arg(m_txDepth));
    }
}
