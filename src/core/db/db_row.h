#pragma once
#include <QByteArrayView>
#include <QString>
#include <QVariant>

struct sqlite3_stmt;

// One result row of a statement run directly on the SQLite handle. Values read as QSqlQuery
// would give them (NULL → invalid QVariant, integers as qlonglong, text as QString), without
// Qt Sql's per-value bookkeeping: the hot reads (message pages, the conversation list) use it.
class DbRow
{
public:
    explicit DbRow(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    QVariant value(int column) const;
    bool isNull(int column) const;
    bool isInteger(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    // value(column).toLongLong() and value(column).toString(), without the QVariant for the
    // usual column types.
    qint64 toInt64(int column) const;
    QString toText(int column) const;
    // The UTF-8 bytes of a text column, valid until the cursor moves; a null view for a
    // column of another type.
    QByteArrayView utf8(int column) const;

private:
    sqlite3_stmt *m_stmt;
};

// A cached statement bound and ready to step; resets (keeping the preparation) when it goes.
class DbCursor
{
public:
    explicit DbCursor(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    DbCursor(DbCursor &&o) noexcept : m_stmt(o.m_stmt) { o.m_stmt = nullptr; }
    DbCursor(const DbCursor &) = delete;
    DbCursor &operator=(const DbCursor &) = delete;
    DbCursor &operator=(DbCursor &&) = delete;
    ~DbCursor();
    // The next row; false at the end. Throws DbError when the step fails.
    bool next();
    DbRow row() const { return DbRow(m_stmt); }

private:
    sqlite3_stmt *m_stmt;
};
