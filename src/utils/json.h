#pragma once
// One JSON type for every payload, frame and HTTP body: keeps member order, 64-bit
// integers and the integer/real distinction, and writes non-ASCII text unescaped.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <initializer_list>
#include <limits>
#include <optional>

using Json = nlohmann::ordered_json;

namespace json {

// Compact text: no spaces, members in insertion order, Chinese unescaped; text that is not
// UTF-8 has its bad bytes replaced. Any thread.
QByteArray dump(const Json &j);
inline QString dumpString(const Json &j) { return QString::fromUtf8(dump(j)); }

// The deepest nesting of arrays and objects taken from outside (HTTP replies, frames,
// payload texts, stored payloads, backups, catalogues, manifests). The parser itself is
// iterative, but copying, comparing and destroying a value recurse once per level: a
// document nested 100 000 deep overflows the stack after a successful parse.
inline constexpr int kMaxDepth = 256;

// True when the text nests arrays and objects deeper than `limit`. Counts brackets
// outside strings only; stops at the first level past the limit. Any thread.
inline bool nestsDeeperThan(const char *begin, const char *end, int limit)
{
    int depth = 0;
    bool inString = false;
    for (const char *p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (++p == end)
                    break;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Parses without throwing, from any thread; a decode error or a document nested deeper
// than kMaxDepth gives std::nullopt, before any value is built. Anything but white space
// after the value is an error, a NUL character included: the library would take a NUL
// for the end of the text and read a document the long-text reader refuses.
inline std::optional<Json> parse(const QByteArray &bytes)
{
    if (bytes.contains('\0') || nestsDeeperThan(bytes.constBegin(), bytes.constEnd(), kMaxDepth))
        return std::nullopt;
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
    if (v.is_number_unsigned()) {
        // Past 63 bits a cast would turn 2^64−1 into −1.
        const quint64 u = v.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = toQString(v.get_ref<const std::string &>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}
// An id from outside: a positive integer within 63 bits, as a JSON integer or a decimal
// text. Reals (1.5), zero, negatives and larger numbers give std::nullopt.
inline std::optional<qint64> positiveId(const Json &v)
{
    const std::optional<qint64> n = intOpt(v);
    if (!n || *n <= 0)
        return std::nullopt;
    return n;
}

// True when every one of `keys` that the record holds (and is not null) is a positiveId:
// records from outside with a malformed id are refused one by one.
inline bool idsValid(const Json &record, std::initializer_list<const char *> keys)
{
    if (!record.is_object())
        return false;
    for (const char *key : keys) {
        auto it = record.find(key);
        if (it != record.end() && !it->is_null() && !positiveId(*it))
            return false;
    }
    return true;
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
