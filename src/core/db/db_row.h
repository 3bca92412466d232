#pragma once
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <optional>

struct sqlite3_stmt;
struct sqlite3_value;

// One value bound to a statement run directly on the SQLite handle: an integer, a real, a
// text (bound as UTF-8, the file's encoding) or null, taken without a QVariant. It refers
// to the caller's text, so it lives only for the call it is passed to.
class SqlArg
{
public:
    enum class Kind { Null, Integer, Real, Text, Variant };
    SqlArg(std::nullptr_t) {}
    SqlArg(int v) : m_kind(Kind::Integer), m_integer(v) {}
    SqlArg(qint64 v) : m_kind(Kind::Integer), m_integer(v) {}
    SqlArg(double v) : m_kind(Kind::Real), m_real(v) {}
    SqlArg(const QString &s) : m_kind(Kind::Text), m_text(&s) {}
    SqlArg(const std::optional<QString> &s) : m_kind(s ? Kind::Text : Kind::Null), m_text(s ? &*s : nullptr) {}
    // Anything else as QSqlQuery would bind it.
    SqlArg(const QVariant &v) : m_kind(Kind::Variant), m_variant(&v) {}

    Kind kind() const;
    qint64 integer() const { return m_kind == Kind::Variant ? m_variant->toLongLong() : m_integer; }
    double real() const { return m_kind == Kind::Variant ? m_variant->toDouble() : m_real; }
    // A text argument's characters (a variant's converted into `scratch`).
    QStringView text(QString &scratch) const;
    // A QByteArray variant: its bytes are bound as they are.
    const QByteArray *bytes() const;
    QVariant toVariant() const;

private:
    Kind m_kind = Kind::Null;
    qint64 m_integer = 0;
    double m_real = 0;
    const QString *m_text = nullptr;
    const QVariant *m_variant = nullptr;
};

// One column of the current result row, its type read once. Values read as QSqlQuery would
// give them (see DbRow); a row's columns are each fetched with one call into SQLite instead
// of one per question asked of them. Valid until the cursor moves.
class DbValue
{
public:
    explicit DbValue(sqlite3_value *value);
    bool isNull() const { return m_type == kNull; }
    bool isInteger() const { return m_type == kInteger; }
    // The stored integer (SQLite's own conversion for a column of another type).
    qint64 int64() const;
    QVariant value() const;
    // value().toLongLong() and value().toString(), without the QVariant for the usual types.
    qint64 toInt64() const;
    QString toText() const;
    // The UTF-8 bytes of a text, valid until the cursor moves; a null view for another type.
    QByteArrayView utf8() const;

    // The last text a column gave, so that a value most rows repeat (a kind, a state, a
    // default picture) is converted once and shared instead of built per row.
    struct LastText
    {
        QByteArray bytes;
        QString text;
        bool filled = false;
    };
    // toText(), sharing `last`'s text when this value's bytes are the same.
    QString toText(LastText &last) const;

private:
    // SQLite's fundamental types (checked against sqlite3.h where they are read).
    static constexpr int kInteger = 1, kFloat = 2, kText = 3, kNull = 5;
    sqlite3_value *m_value;
    int m_type;
};

// One result row of a statement run directly on the SQLite handle. Values read as QSqlQuery
// would give them (NULL → invalid QVariant, integers as qlonglong, text as QString), without
// Qt Sql's per-value bookkeeping: the hot reads (message pages, the conversation list) use it.
class DbRow
{
public:
    explicit DbRow(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    DbValue at(int column) const;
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
