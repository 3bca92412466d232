#pragma once
// One JSON type for every payload, frame and HTTP body: keeps member order, 64-bit
// integers and the integer/real distinction, and writes non-ASCII text unescaped.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

namespace json {

// Compact text: no spaces, members in insertion order, Chinese unescaped.
inline QByteArray dump(const Json &j)
{
    const std::string s = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}
inline QString dumpString(const Json &j) { return QString::fromUtf8(dump(j)); }

// Parses without throwing; a decode error gives std::nullopt.
inline std::optional<Json> parse(const QByteArray &bytes)
{
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}
inline std::optional<Json> parse(const QString &text) { return parse(text.toUtf8()); }

inline QString toQString(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStd(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// The text form of a value: a string as it is, anything else as its JSON text (a number
// gives its digits, null gives "null").
inline QString text(const Json &v)
{
    return v.is_string() ? toQString(v.get_ref<const std::string &>()) : QString::fromUtf8(dump(v));
}

// Lenient readers for server data: a missing key or another type gives the fallback.
inline QString str(const Json &obj, const char *key, const QString &fallback = {})
{
    if (!obj.is_object())
        return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return fallback;
    return toQString(it->get_ref<const std::string &>());
}

// Integer read that accepts a JSON integer or (where the server sends ids as text) a
// decimal text; reals and everything else give the fallback.
inline std::optional<qint64> intOpt(const Json &v)
{
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_unsigned())
        return qint64(v.get<quint64>());
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = toQString(v.get_ref<const std::string &>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}
inline qint64 int64(const Json &obj, const char *key, qint64 fallback = 0)
{
    if (!obj.is_object())
        return fallback;
    auto it = obj.find(key);
    if (it == obj.end())
        return fallback;
    return intOpt(*it).value_or(fallback);
}
inline bool boolean(const Json &obj, const char *key, bool fallback = false)
{
    if (!obj.is_object())
        return fallback;
    auto it = obj.find(key);
    if (it == obj.end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number_integer())
        return it->get<qint64>() != 0;
    return fallback;
}

} // namespace json
