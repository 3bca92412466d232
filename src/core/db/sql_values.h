#pragma once
// Conversions between JSON records and SQLite values for the data-access classes.
#include "utils/json.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace sqlvalues {

// A JSON value as a bound parameter: numbers and texts as they are, booleans as 1/0,
// null as NULL, arrays and objects as their compact JSON text.
inline QVariant fromJson(const Json &v)
{
    if (v.is_null())
        return QVariant();
    if (v.is_boolean())
        return qint64(v.get<bool>() ? 1 : 0);
    if (v.is_number_unsigned()) {
        // Past 63 bits SQLite keeps a real, as it does for such a literal; a cast would wrap.
        if (const auto n = json::intOpt(v))
            return *n;
        return double(v.get<quint64>());
    }
    if (v.is_number_integer())
        return qint64(v.get<qint64>());
    if (v.is_number_float())
        return v.get<double>();
    if (v.is_string())
        return json::toQString(v.get_ref<const std::string &>());
    return json::dumpString(v);
}

// One stored value as JSON: integers, reals, texts, NULL as null.
inline Json toJson(const QVariant &v)
{
    if (v.isNull())
        return nullptr;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::Double:
        return v.toDouble();
    default:
        return json::toStd(v.toString());
    }
}

// Whether storing `a` and storing `b` would write the same value: the first of `keys` each
// holds (not null), else `fallback`. Texts are compared as they are, not converted (a name
// may be a megabyte); a row read back from the table compares as the record it was written from.
inline bool sameStored(const Json &a, const Json &b, std::initializer_list<const char *> keys,
                       const Json &fallback = nullptr)
{
    const auto valueOf = [&keys, &fallback](const Json &record) -> const Json & {
        for (const char *key : keys) {
            const auto it = record.find(key);
            if (it != record.end() && !it->is_null())
                return *it;
        }
        return fallback;
    };
    const Json &x = valueOf(a);
    const Json &y = valueOf(b);
    if (x.is_string() && y.is_string())
        return x == y;
    return toJson(fromJson(x)) == toJson(fromJson(y));
}

// The current row of `q` as an object keyed by column name.
inline Json rowToJson(const QSqlQuery &q)
{
    const QSqlRecord rec = q.record();
    Json row = Json::object();
    for (int i = 0; i < rec.count(); ++i)
        row[json::toStd(rec.fieldName(i))] = toJson(q.value(i));
    return row;
}

} // namespace sqlvalues
