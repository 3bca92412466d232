/*
 * Turns loosely typed Json members into text, integers and booleans, with a default where a value
 * is missing or unusable. The readers that take a key find the member through memberRef(), and
 * numbers not stored as integers pass through their text form into parseInt().
 */
#include "features/moments/models/lenient_json.h"

#include <limits>

namespace lenient {

Json member(const Json &object, const char *key) { return memberRef(object, key); }

const Json &memberRef(const Json &object, const char *key)
{
    // A single static null gives a missing member something to refer to. A found member is
    // referred to inside `object`, so the result must not outlive it.
    static const Json kNone;
    if (!object.is_object())
        return kNone;
    const auto it = object.find(key);
    return it == object.end() ? kNone : *it;
}

QString text(const Json &object, const char *key)
{
    const Json &v = memberRef(object, key);
    return v.is_null() ? QString() : json::text(v);
}

QString shown(const Json &value, showntext::Limit limit)
{
    // A string is cut straight from its stored bytes; other kinds are turned into text first and
    // cut afterwards.
    if (value.is_string())
        return showntext::boundedUtf8(value.get_ref<const std::string &>(), limit);
    return value.is_null() ? QString() : showntext::bounded(json::text(value), limit);
}

QString shown(const Json &object, const char *key, showntext::Limit limit) { return shown(memberRef(object, key), limit); }

qint64 parseInt(const QString &input)
{
    QStringView s = QStringView(input).trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    // A bare "0x" is too short for the prefix, stays decimal and fails at the "x", giving 0;
    // "-0x1F" gives -31.
    if (s.size() > 2 && s.front() == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return 0;
    // Accumulated as a negative number: its range holds the most negative value too.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    for (const QChar ch : s) {
        int digit = -1;
        if (ch >= u'0' && ch <= u'9')
            digit = ch.unicode() - u'0';
        else if (base == 16 && ch >= u'a' && ch <= u'f')
            digit = ch.unicode() - u'a' + 10;
        else if (base == 16 && ch >= u'A' && ch <= u'F')
            digit = ch.unicode() - u'A' + 10;
        if (digit < 0)
            return 0;
        // Tested before multiplying, so the step below cannot overflow. With acc at
        // -922337203685477580, a next digit 8 passes and lands exactly on kMin, while 9 is
        // refused.
        if (acc < (kMin + digit) / base)
            return 0; // out of range
        acc = acc * base - digit;
    }
    if (negative)
        return acc;
    // kMin has no positive counterpart, so "9223372036854775808" without a minus gives 0.
    return acc == kMin ? 0 : -acc;
}

qint64 toInt(const Json &value)
{
    if (value.is_null())
        return 0;
    // Comes before the signed case because is_number_integer() is true for unsigned values as
    // well.
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? 0 : qint64(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return parseInt(json::text(value));
}

qint64 integer(const Json &object, const char *key) { return toInt(memberRef(object, key)); }

std::optional<bool> toBool(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    const QString t = json::text(value).toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace lenient
