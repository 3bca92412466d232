#pragma once
#include "core/db/db_row.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// A failed database step: no signed-in user, an open or schema failure, a failing statement.
class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A write the disk has no room for (SQLITE_FULL): the same write may succeed later.
class DbFull : public DbError
{
public:
    using DbError::DbError;
};

// A write another connection's lock kept out (SQLITE_BUSY, SQLITE_LOCKED): the same write
// goes in once that lock is let go; the disk has room.
class DbBusy : public DbError
{
public:
    using DbError::DbError;
};

// Owns the signed-in user's SQLite file: opens it, keeps its schema, switches files when
// another user signs in and closes it at sign-out. All calls run on the UI thread, so each
// data-access call is atomic on the event loop; `withLock` groups statements into one
// transaction (never hold one across a co_await).
class DBHelper
{
public:
    static constexpr int SchemaVersion = 3;

    static DBHelper &instance();

    // Closes any open database and opens `uid`'s file. Throws std::runtime_error on failure.
    void switchUser(qint64 uid);
    // Closes the database; safe to call when closed.
    void close();
    bool isOpen() const;
    // Inside withLock (a transaction or savepoint is open).
    bool inTransaction() const { return m_txDepth > 0; }
    std::optional<qint64> dbUid() const { return m_dbUid; }
    // Rows this connection has inserted, changed or deleted since it opened (0 while closed):
    // a read on another connection compares it before and after to know it saw them all.
    qint64 changeCount() const;
    // The open connection (invalid while closed).
    QSqlDatabase database() const;

    // The signed-in user's database, opened first when it is closed or another user's.
    // Throws DbError "[DB] ❌ 未登录，无法打开用户数据库" when nobody is signed in.
    QSqlDatabase ensureDatabase();

    // Runs `action` inside one transaction of the signed-in user's database and returns its
    // result; an exception rolls the transaction back and is passed on. Nested calls run
    // in a savepoint of the outer transaction.
    template <class F>
    auto withLock(F &&action) -> std::invoke_result_t<F>
    {
        ensureDatabase();
        begin();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                action();
                commit();
            } else {
                auto result = action();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // A prepared statement of the signed-in user's database, bound to `args` and executed.
    // Statements are prepared once per connection and reused; the returned handle resets
    // the statement when it goes away. Throws DbError when the statement fails.
    class Statement
    {
    public:
        explicit Statement(QSqlQuery *q) : m_q(q) {}
        Statement(Statement &&o) noexcept : m_q(std::exchange(o.m_q, nullptr)) {}
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;
        Statement &operator=(Statement &&) = delete;
        ~Statement()
        {
            if (m_q)
                m_q->finish();
        }
        QSqlQuery *operator->() const { return m_q; }
        QSqlQuery &query() const { return *m_q; }

    private:
        QSqlQuery *m_q;
    };
    Statement run(const QString &sql, std::initializer_list<QVariant> args = {});
    Statement run(const QString &sql, const QVariantList &args);
    // A cached read statement run directly on the SQLite handle, bound to `args` (integers,
    // reals, texts, null). For the hot reads; everything else goes through run().
    DbCursor select(const QString &sql, std::initializer_list<SqlArg> args = {});
    // A cached write statement run directly on the SQLite handle (same binding as select):
    // the hot writes skip Qt Sql's per-value bookkeeping. Answers the last inserted row id.
    qint64 write(const QString &sql, std::initializer_list<SqlArg> args = {});
    // Runs a statement that is not kept (built from a variable number of columns or ids).
    QSqlQuery runOnce(const QString &sql, const QVariantList &args);

    // A record of the write statements run while it is on, in groups, so that a caller
    // whose transaction failed to commit can redo them group by group and lose only the
    // groups that fail again. Statements undone by a rolled-back savepoint are dropped.
    struct Written {
        QString sql;
        QVariantList args;
    };
    void startJournal();
    // The statements from here on form a new group.
    void journalGroup();
    // Stops recording; the groups in the order they were written.
    QList<QList<Written>> takeJournal();
    // Runs one group again, in a transaction of its own; throws when it fails.
    void replay(const QList<Written> &group);

    // "<databases folder>/im_velmora_local_<uid>.db"
    static QString databasePath(qint64 uid);
    static QString databasesDir();

private:
    DBHelper() = default;
    void open(qint64 uid);
    void prepareSchema(QSqlDatabase &db);
    QSqlQuery &prepared(const QString &sql);
    sqlite3 *rawHandle() const;
    sqlite3_stmt *cachedStatement(const QString &sql);
    // Binds `args`; texts are copied by SQLite unless `keepTexts` holds them until the
    // statement is reset.
    using TextBuffer = QVarLengthArray<char, 1024>;
    void bind(sqlite3_stmt *stmt, const QString &sql, std::initializer_list<SqlArg> args, TextBuffer *keepTexts);
    void begin();
    void commit();
    void rollback();
    void journal(const QString &sql, const QVariantList &args);

    QString m_connection;
    QSqlDatabase m_db;
    std::optional<qint64> m_dbUid;
    sqlite3 *m_raw = nullptr; // the open connection's handle
    int m_txDepth = 0;
    bool m_journaling = false;
    bool m_txControl = false; // BEGIN, COMMIT and savepoints are not journaled
    QList<QList<Written>> m_journal;
    QList<qsizetype> m_journalMarks; // the group's size at each open savepoint
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_statements;
    std::unordered_map<QString, sqlite3_stmt *> m_rawStatements;
};
