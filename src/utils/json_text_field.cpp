#include "utils/json_text_field.h"

#include "utils/json.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <limits>
#include <string>

namespace json {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A JSON reader over UTF-16 with the general reader's rules: the same white space, escapes
// (surrogate escapes paired), numbers (one that does not fit a double is an error) and
// nothing after the value. Recursion is bounded by the nesting limit.
class Reader
{
public:
    enum class Fail { None, Syntax, Surrogate };

    Reader(QStringView doc, QStringView key, QString &out)
        : m_p(doc.utf16()), m_end(doc.utf16() + doc.size()), m_key(key), m_out(out)
    {
    }

    FieldRead read()
    {
        if (m_p < m_end && *m_p == u'\uFEFF')
            ++m_p; // the general reader skips a byte-order mark in front
        skipSpace();
        if (m_p == m_end || *m_p != u'{')
            return FieldRead::Other; // valid or not, not the object this reads
        const bool ok = object(1, true);
        skipSpace();
        if (!ok || m_p != m_end)
            return m_fail == Fail::Surrogate ? FieldRead::Other : FieldRead::Invalid;
        return m_keysSeen == 1 && m_isText ? FieldRead::Text : FieldRead::Other;
    }

private:
    bool error(Fail why = Fail::Syntax)
    {
        if (m_fail == Fail::None)
            m_fail = why;
        return false;
    }

    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    bool value(int depth)
    {
        skipSpace();
        if (m_p == m_end)
            return error();
        switch (*m_p) {
        case u'{':
            return object(depth + 1, false);
        case u'[':
            return array(depth + 1);
        case u'"':
            return string(nullptr);
        case u't':
            return literal(u"true");
        case u'f':
            return literal(u"false");
        case u'n':
            return literal(u"null");
        default:
            return number();
        }
    }

    bool literal(std::u16string_view word)
    {
        if (m_end - m_p < qsizetype(word.size()) || std::u16string_view(m_p, word.size()) != word)
            return error();
        m_p += word.size();
        return true;
    }

    bool number()
    {
        const char16_t *start = m_p;
        if (*m_p == u'-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return error();
        if (*m_p == u'0')
            ++m_p;
        else
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        if (m_p < m_end && *m_p == u'.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return error();
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == u'e' || *m_p == u'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == u'+' || *m_p == u'-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return error();
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        // What does not fit a double is refused, as the general reader does ("1e999").
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string text(start, m_p);
        return std::isfinite(strtod_l(text.c_str(), nullptr, c)) || error();
    }

    bool array(int depth)
    {
        if (depth > kMaxDepth)
            return error();
        ++m_p;
        skipSpace();
        if (m_p < m_end && *m_p == u']') {
            ++m_p;
            return true;
        }
        for (;;) {
            if (!value(depth))
                return false;
            if (const Next next = afterItem(u']'); next != Next::More)
                return next == Next::Closed;
        }
    }

    enum class Next { More, Closed, Bad };
    // After an item of an array or object: a comma (more follow) or the closing bracket.
    Next afterItem(char16_t close)
    {
        skipSpace();
        if (m_p == m_end)
            return error(), Next::Bad;
        if (*m_p == close) {
            ++m_p;
            return Next::Closed;
        }
        if (*m_p++ != u',')
            return error(), Next::Bad;
        return Next::More;
    }

    bool object(int depth, bool top)
    {
        if (depth > kMaxDepth)
            return error();
        ++m_p;
        skipSpace();
        if (m_p < m_end && *m_p == u'}') {
            ++m_p;
            return true;
        }
        QString name;
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != u'"')
                return error();
            if (top) {
                name.clear();
                if (!string(&name))
                    return false;
            } else if (!string(nullptr)) {
                return false;
            }
            skipSpace();
            if (m_p == m_end || *m_p++ != u':')
                return error();
            if (top && name == m_key) {
                ++m_keysSeen;
                skipSpace();
                m_isText = m_p < m_end && *m_p == u'"';
                if (m_isText) {
                    m_out.clear();
                    m_out.reserve(m_end - m_p); // one block: the decoded text is never longer
                    if (!string(&m_out))
                        return false;
                } else if (!value(depth)) {
                    return false;
                }
            } else if (!value(depth)) {
                return false;
            }
            if (const Next next = afterItem(u'}'); next != Next::More)
                return next == Next::Closed;
        }
    }

    // The string whose opening quote is at the cursor, decoded into `out` when given.
    bool string(QString *out)
    {
        ++m_p;
        const char16_t *run = m_p; // characters not yet copied
        for (;;) {
            if (m_p == m_end)
                return error();
            const char16_t c = *m_p;
            if (c == u'"') {
                if (out)
                    out->append(QStringView(run, m_p));
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return error();
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (c <= 0xDBFF && m_end - m_p > 1 && m_p[1] >= 0xDC00 && m_p[1] <= 0xDFFF) {
                    m_p += 2;
                    continue;
                }
                return error(Fail::Surrogate);
            }
            if (c != u'\\') {
                ++m_p;
                continue;
            }
            if (out)
                out->append(QStringView(run, m_p));
            if (++m_p == m_end)
                return error();
            // One letter, or a \u escape (a high surrogate followed by a low one).
            static constexpr std::u16string_view kLetters = u"\"\\/bfnrt", kMeant = u"\"\\/\b\f\n\r\t";
            char16_t decoded[2] = {0, 0};
            if (const auto letter = kLetters.find(*m_p); letter != std::u16string_view::npos) {
                decoded[0] = kMeant[letter];
            } else if (*m_p == u'u') {
                const int first = hex4(m_p + 1);
                if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF))
                    return error();
                m_p += 4; // on the last digit
                decoded[0] = char16_t(first);
                if (first >= 0xD800 && first <= 0xDBFF) {
                    if (m_end - m_p < 7 || m_p[1] != u'\\' || m_p[2] != u'u')
                        return error();
                    const int second = hex4(m_p + 3);
                    if (second < 0xDC00 || second > 0xDFFF)
                        return error();
                    decoded[1] = char16_t(second);
                    m_p += 6;
                }
            } else {
                return error();
            }
            if (out)
                out->append(QStringView(decoded, decoded[1] ? 2 : 1));
            run = ++m_p;
        }
    }

    // Four hex digits from `at`, or -1.
    int hex4(const char16_t *at) const
    {
        if (m_end - at < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexValue(at[i]);
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    }

    const char16_t *m_p;
    const char16_t *m_end;
    QStringView m_key;
    QString &m_out;
    Fail m_fail = Fail::None;
    int m_keysSeen = 0;
    bool m_isText = false;
};

} // namespace

FieldRead topLevelText(QStringView doc, QStringView key, QString &out)
{
    QString text;
    const FieldRead result = Reader(doc, key, text).read();
    if (result == FieldRead::Text)
        out = std::move(text);
    return result;
}

namespace {

enum class Step { Unit, Bad };

// The next UTF-16 unit of a JSON text, `p` on it (after the opening quote, not on the
// closing one) and moved past it.
Step nextUnit(const char16_t *&p, const char16_t *end, char16_t &unit)
{
    if (p >= end || *p < 0x20)
        return Step::Bad;
    if (*p != u'\\') {
        unit = *p++;
        return Step::Unit;
    }
    if (end - p < 2)
        return Step::Bad;
    static constexpr std::u16string_view kLetters = u"\"\\/bfnrt", kMeant = u"\"\\/\b\f\n\r\t";
    if (const auto letter = kLetters.find(p[1]); letter != std::u16string_view::npos) {
        unit = kMeant[letter];
        p += 2;
        return Step::Unit;
    }
    if (p[1] != u'u' || end - p < 6)
        return Step::Bad;
    int v = 0;
    for (int i = 2; i < 6; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0)
            return Step::Bad;
        v = v * 16 + h;
    }
    unit = char16_t(v);
    p += 6;
    return Step::Unit;
}

// The first `units` of the JSON text whose characters start at `p`; with `trim`, of the text
// without the white space at either end (as QString::trimmed() gives it). False when the
// text is not valid as far as it is read, or never closes.
bool textHead(const char16_t *p, const char16_t *end, qsizetype units, bool trim, QString &out, bool &more)
{
    out.clear();
    more = false;
    out.reserve(std::min<qsizetype>(units, end - p));
    char16_t unit = 0;
    while (p >= end || *p != u'"') {
        if (out.size() >= units && !trim) {
            more = true;
            break;
        }
        if (nextUnit(p, end, unit) == Step::Bad)
            return false;
        // Blanks in front are dropped; blanks past the head go on only if something follows.
        if (trim && (out.isEmpty() || out.size() >= units) && QChar::isSpace(unit))
            continue;
        if (out.size() >= units) {
            more = true;
            break;
        }
        out.append(QChar(unit));
    }
    // A pair is never split.
    if (more && !out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    while (trim && !more && !out.isEmpty() && out.back().isSpace())
        out.chop(1);
    return true;
}

} // namespace

bool leadingTextHead(QStringView doc, QStringView key, qsizetype units, QString &out, bool &more)
{
    out.clear();
    more = false;
    const qsizetype open = key.size() + 5; // {"key":"
    if (doc.size() < open || doc.at(0) != u'{' || doc.at(1) != u'"' || doc.mid(2, key.size()) != key
        || doc.at(key.size() + 2) != u'"' || doc.at(key.size() + 3) != u':' || doc.at(key.size() + 4) != u'"')
        return false;
    return textHead(doc.utf16() + open, doc.utf16() + doc.size(), units, false, out, more);
}

namespace {

// Skims a value of a document known to be valid: `p` at its first character, back just after it.
class Skimmer
{
public:
    Skimmer(const char16_t *p, const char16_t *end) : m_p(p), m_end(end) {}
    const char16_t *&pos() { return m_p; }

    void space()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }
    // After the opening quote; just after the closing one. The quote is found by the
    // vectorised search, then told from an escaped one by the backslashes before it.
    bool string()
    {
        QStringView rest(m_p, m_end - m_p);
        qsizetype from = 0;
        for (;;) {
            const qsizetype q = rest.indexOf(u'"', from);
            if (q < 0)
                return false;
            qsizetype slashes = 0;
            while (q - slashes - 1 >= 0 && rest.at(q - slashes - 1) == u'\\')
                ++slashes;
            if (slashes % 2 == 0) {
                m_p += q + 1;
                return true;
            }
            from = q + 1;
        }
    }
    bool value(int depth)
    {
        if (m_p >= m_end || depth > kMaxDepth)
            return false;
        const char16_t c = *m_p++;
        if (c == u'"')
            return string();
        if (c == u'{' || c == u'[') {
            const char16_t close = c == u'{' ? u'}' : u']';
            for (;;) {
                space();
                if (m_p < m_end && *m_p == close) {
                    ++m_p;
                    return true;
                }
                if (!value(depth + 1))
                    return false;
                space();
                if (m_p < m_end && (*m_p == u',' || *m_p == u':')) {
                    ++m_p;
                    continue;
                }
            }
        }
        // A number or a literal: up to the next delimiter.
        while (m_p < m_end && *m_p != u',' && *m_p != u'}' && *m_p != u']' && !isSpace(*m_p))
            ++m_p;
        return true;
    }

private:
    const char16_t *m_p;
    const char16_t *m_end;
};

} // namespace

namespace {

// The value of the top-level key `key` of an object this program wrote, found by skimming
// the values before it: its first character, or null when there is no such key.
const char16_t *topLevelValueOfWritten(QStringView doc, QStringView key)
{
    Skimmer s(doc.utf16(), doc.utf16() + doc.size());
    const char16_t *end = doc.utf16() + doc.size();
    const char16_t *&p = s.pos();
    if (p < end && *p == u'\uFEFF')
        ++p;
    s.space();
    if (p >= end || *p != u'{')
        return nullptr;
    ++p;
    for (;;) {
        s.space();
        if (p >= end || *p != u'"')
            return nullptr;
        const char16_t *keyStart = ++p;
        if (!s.string())
            return nullptr;
        const QStringView name(keyStart, p - 1 - keyStart);
        s.space();
        if (p >= end || *p != u':')
            return nullptr;
        ++p;
        s.space();
        if (name == key)
            return p < end ? p : nullptr;
        if (!s.value(1))
            return nullptr;
        s.space();
        if (p < end && *p == u',') {
            ++p;
            continue;
        }
        return nullptr;
    }
}

} // namespace

std::optional<qint64> topLevelIntegerOfWritten(QStringView doc, QStringView key)
{
    const char16_t *v = topLevelValueOfWritten(doc, key);
    if (!v)
        return std::nullopt;
    const char16_t *end = doc.utf16() + doc.size();
    // An integer: an optional minus and digits, nothing of a real after them.
    const bool negative = v < end && *v == u'-';
    if (negative)
        ++v;
    quint64 magnitude = 0;
    const char16_t *digits = v;
    while (v < end && isDigit(*v)) {
        if (magnitude > (quint64(1) << 63) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + quint64(*v - u'0');
        ++v;
    }
    if (v == digits || (v < end && (*v == u'.' || *v == u'e' || *v == u'E')))
        return std::nullopt;
    if (magnitude > quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

bool topLevelTextHeadOfWritten(QStringView doc, QStringView key, qsizetype units, QString &out, bool &more)
{
    out.clear();
    more = false;
    const char16_t *v = topLevelValueOfWritten(doc, key);
    if (!v || *v != u'"')
        return false;
    return textHead(v + 1, doc.utf16() + doc.size(), units, true, out, more);
}

std::optional<QStringView> topLevelRawValueOfWritten(QStringView doc, QStringView key)
{
    const char16_t *v = topLevelValueOfWritten(doc, key);
    if (!v)
        return std::nullopt;
    Skimmer s(v, doc.utf16() + doc.size());
    if (!s.value(1))
        return std::nullopt;
    return QStringView(v, s.pos() - v);
}

} // namespace json
