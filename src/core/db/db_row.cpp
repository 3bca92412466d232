/*
 * Moves values between Qt and a statement run directly on the SQLite handle. On the way in, SqlArg
 * says what kind of value it holds and hands out the number, text or bytes; on the way out, a
 * cursor steps the statement, its row picks a column and the value converts it. Row and cursor
 * share one statement pointer, so a row shows whatever the last step left and must be read before
 * the next.
 */
#include "core/db/db_row.h"

#include "core/db/db_helper.h"

#include <cstring>
#include <sqlite3.h>

// Resolves a variant to a concrete kind, so callers never get Kind::Variant back.
SqlArg::Kind SqlArg::kind() const
{
    if (m_kind != Kind::Variant)
        return m_kind;
    // A variant can have a type and still be null, so this test comes before the switch on the
    // type.
    if (m_variant->isNull())
        return Kind::Null;
    switch (m_variant->typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return Kind::Text;
    default:
        return Kind::Integer;
    }
}

// The view points into the caller's string or into `scratch`, so both must outlive it.
QStringView SqlArg::text(QString &scratch) const
{
    if (m_kind == Kind::Text)
        return *m_text;
    if (m_kind == Kind::Variant)
        scratch = m_variant->toString();
    return scratch;
}

// kind() answers Text for a byte array too; only this call tells the two apart.
const QByteArray *SqlArg::bytes() const
{
    return m_kind == Kind::Variant && m_variant->typeId() == QMetaType::QByteArray
               ? static_cast<const QByteArray *>(m_variant->constData())
               : nullptr;
}

QVariant SqlArg::toVariant() const
{
    switch (m_kind) {
    case Kind::Null:
        return QVariant();
    case Kind::Integer:
        return QVariant(qlonglong(m_integer));
    case Kind::Real:
        return QVariant(m_real);
    case Kind::Text:
        return QVariant(*m_text);
    case Kind::Variant:
        return *m_variant;
    }
    return QVariant();
}

static_assert(SQLITE_INTEGER == 1 && SQLITE_FLOAT == 2 && SQLITE_TEXT == 3 && SQLITE_NULL == 5);

// The value of sqlite3_column_value may be read without the connection's mutex: the
// connection is used by one thread only.
DbValue::DbValue(sqlite3_value *value) : m_value(value), m_type(sqlite3_value_type(value)) {}

qint64 DbValue::int64() const { return sqlite3_value_int64(m_value); }

// Uses the type noted at construction: sqlite3_value_text() may convert the value in place, after
// which SQLite no longer defines its type.
QVariant DbValue::value() const
{
    switch (m_type) {
    case kNull:
        return QVariant();
    case kInteger:
        return QVariant(qlonglong(sqlite3_value_int64(m_value)));
    case kFloat:
        return QVariant(sqlite3_value_double(m_value));
    default: {
        // The text call comes before sqlite3_value_bytes(), which then counts the bytes of the
        // UTF-8 form.
        const auto *utf8 = reinterpret_cast<const char *>(sqlite3_value_text(m_value));
        return QVariant(utf8 ? QString::fromUtf8(utf8, sqlite3_value_bytes(m_value)) : QString());
    }
    }
}

qint64 DbValue::toInt64() const
{
    switch (m_type) {
    case kInteger:
        return sqlite3_value_int64(m_value);
    case kNull:
        return 0;
    default:
        return value().toLongLong();
    }
}

QString DbValue::toText() const
{
    switch (m_type) {
    case kText: {
        const auto *utf8 = reinterpret_cast<const char *>(sqlite3_value_text(m_value));
        return utf8 ? QString::fromUtf8(utf8, sqlite3_value_bytes(m_value)) : QString();
    }
    case kNull:
        return QString();
    default:
        return value().toString();
    }
}

QByteArrayView DbValue::utf8() const
{
    if (m_type != kText)
        return {};
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(m_value));
    return bytes ? QByteArrayView(bytes, sqlite3_value_bytes(m_value)) : QByteArrayView();
}

QString DbValue::toText(LastText &last) const
{
    const QByteArrayView bytes = utf8();
    if (bytes.isNull())
        return toText();
    // `filled` matters for an empty first text: an unused LastText also has size 0 and would match
    // it.
    if (last.filled && bytes.size() == last.bytes.size() &&
        (bytes.isEmpty() || std::memcmp(bytes.data(), last.bytes.constData(), size_t(bytes.size())) == 0))
        return last.text;
    // A deep copy, because SQLite's buffer is gone once the cursor moves.
    last.bytes = bytes.toByteArray();
    last.text = toText();
    last.filled = true;
    return last.text;
}

DbValue DbRow::at(int column) const { return DbValue(sqlite3_column_value(m_stmt, column)); }

QVariant DbRow::value(int column) const { return at(column).value(); }
qint64 DbRow::toInt64(int column) const { return at(column).toInt64(); }
QString DbRow::toText(int column) const { return at(column).toText(); }
bool DbRow::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
bool DbRow::isInteger(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER; }
qint64 DbRow::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
QByteArrayView DbRow::utf8(int column) const { return at(column).utf8(); }
QString DbRow::text(int column) const
{
    const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return utf8 ? QString::fromUtf8(utf8, sqlite3_column_bytes(m_stmt, column)) : QString();
}

// Resetting ends the read, and clearing the bindings drops pointers to texts that were bound
// without a copy. A moved-from cursor holds null and does nothing.
DbCursor::~DbCursor()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

bool DbCursor::next()
{
    // Callers stop at false: stepping a finished statement again would run it from the start.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DbError(std::string("[DB] ") + sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
}
