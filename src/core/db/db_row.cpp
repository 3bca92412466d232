#include "core/db/db_row.h"

#include "core/db/db_helper.h"

#include <sqlite3.h>

SqlArg::Kind SqlArg::kind() const
{
    if (m_kind != Kind::Variant)
        return m_kind;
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

QStringView SqlArg::text(QString &scratch) const
{
    if (m_kind == Kind::Text)
        return *m_text;
    if (m_kind == Kind::Variant)
        scratch = m_variant->toString();
    return scratch;
}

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

QVariant DbRow::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    default:
        return QVariant(text(column));
    }
}

qint64 DbRow::toInt64(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, column);
    case SQLITE_NULL:
        return 0;
    default:
        return value(column).toLongLong();
    }
}

QString DbRow::toText(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_NULL:
        return QString();
    default:
        return value(column).toString();
    }
}

bool DbRow::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
bool DbRow::isInteger(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER; }

qint64 DbRow::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

QByteArrayView DbRow::utf8(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return {};
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

QString DbRow::text(int column) const
{
    const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return utf8 ? QString::fromUtf8(utf8, sqlite3_column_bytes(m_stmt, column)) : QString();
}

DbCursor::~DbCursor()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

bool DbCursor::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DbError(std::string("[DB] ") + sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
}
