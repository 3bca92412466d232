#include "utils/json.h"

#include <cstdint>
#include <cstring>

// The compact writer of json::dump. Its text is the general library's, byte for byte
// (checked against it in the tests), but a string is copied in runs between the characters
// that need an escape instead of one byte at a time: a 1 MB message took ~15 ms to write,
// on the UI thread, for every message that arrived.
namespace json {
namespace {

// The length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
int sequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    const auto tail = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!tail(1) || !tail(2))
            return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3))
            return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// True when none of the eight bytes at `p` needs a look: each is 0x20-0x7e and neither '"'
// nor '\\'.
bool plainAscii(const unsigned char *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto hasByteBelow = [](std::uint64_t x, unsigned char n) { return (x - ones * n) & ~x & highs; };
    const auto hasByte = [&](std::uint64_t x, unsigned char b) { return hasByteBelow(x ^ (ones * b), 1); };
    return !((v & highs) | hasByteBelow(v, 0x20) | hasByte(v, '"') | hasByte(v, '\\') | hasByte(v, 0x7f));
}

class Writer
{
public:
    explicit Writer(QByteArray &out) : m_out(out) {}

    void value(const Json &j)
    {
        switch (j.type()) {
        case Json::value_t::object: {
            m_out.append('{');
            bool first = true;
            for (auto it = j.cbegin(); it != j.cend(); ++it) {
                if (!std::exchange(first, false))
                    m_out.append(',');
                string(it.key());
                m_out.append(':');
                value(it.value());
            }
            m_out.append('}');
            break;
        }
        case Json::value_t::array: {
            m_out.append('[');
            bool first = true;
            for (const Json &item : j) {
                if (!std::exchange(first, false))
                    m_out.append(',');
                value(item);
            }
            m_out.append(']');
            break;
        }
        case Json::value_t::string:
            string(j.get_ref<const std::string &>());
            break;
        default: // numbers, booleans, null: as the library writes them
            general(j);
        }
    }

private:
    void general(const Json &j)
    {
        const std::string s = j.dump(-1, ' ', false, Json::error_handler_t::replace);
        m_out.append(s.data(), qsizetype(s.size()));
    }

    void string(const std::string &s)
    {
        const auto *begin = reinterpret_cast<const unsigned char *>(s.data());
        const auto *end = begin + s.size();
        const qsizetype start = m_out.size();
        m_out.append('"');
        const unsigned char *run = begin;
        for (const unsigned char *p = begin; p < end;) {
            // Eight plain ASCII characters at a time (none below 0x20, above 0x7e, '"' or '\\').
            while (end - p >= 8 && plainAscii(p))
                p += 8;
            if (p == end)
                break;
            const unsigned char c = *p;
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++p;
                continue;
            }
            if (c >= 0x80) {
                const int n = sequenceLength(p, end);
                if (n == 0) {
                    // Not UTF-8: the library's replacement rules decide, for the whole string.
                    m_out.truncate(start);
                    general(Json(s));
                    return;
                }
                p += n;
                continue;
            }
            m_out.append(reinterpret_cast<const char *>(run), p - run);
            escape(c);
            run = ++p;
        }
        m_out.append(reinterpret_cast<const char *>(run), end - run);
        m_out.append('"');
    }

    void escape(unsigned char c)
    {
        switch (c) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\b':
            m_out.append("\\b");
            break;
        case '\f':
            m_out.append("\\f");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        default: {
            static const char kHex[] = "0123456789abcdef";
            const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            m_out.append(code, sizeof code);
        }
        }
    }

    QByteArray &m_out;
};

} // namespace

QByteArray dump(const Json &j)
{
    QByteArray out;
    if (j.is_string())
        out.reserve(qsizetype(j.get_ref<const std::string &>().size()) + 2);
    Writer(out).value(j);
    return out;
}

} // namespace json
