#include "features_desktop/chat/text_tokenizer.h"

#include "utils/bidi.h"
#include "utils/graphemes.h"
#include "utils/text_pieces.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>
#include <array>

// A hand-written scanner instead of regular expressions: the address and e-mail patterns
// backtrack over long runs of letters (a minute for one 300 000-letter message). Each
// scanner yields exactly the leftmost-first matches of its pattern, reading every position
// a bounded number of times:
//   address  ((https?://)?([A-Za-z0-9-]+\.)+[A-Za-z]{2,}(:\d+)?(/\S*)?)   (scheme in any case)
//   e-mail   [A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}
//   number   a run of nine or more digits, not next to another digit
// Letters and digits are ASCII; white space is that of the message's senders (ASCII blanks
// and Unicode spaces such as U+00A0 and U+3000).
namespace TextTokenizer {
namespace {

struct Span
{
    int start;
    int end;
};

// What each ASCII character may stand in: one table look-up per character.
enum : unsigned char { Letter = 1, Digit = 2, Hyphen = 4, Dot = 8, LocalOnly = 16 };
constexpr auto kClasses = [] {
    std::array<unsigned char, 128> t{};
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = t[c - 'a' + 'A'] = Letter;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = Digit;
    t['-'] = Hyphen;
    t['.'] = Dot;
    t['_'] = t['%'] = t['+'] = LocalOnly;
    return t;
}();

inline bool is(char16_t c, unsigned mask) { return c < 128 && (kClasses[c] & mask); }
inline bool isLetter(char16_t c) { return is(c, Letter); }
inline bool isDigit(char16_t c) { return is(c, Digit); }
inline bool isLabel(char16_t c) { return is(c, Letter | Digit | Hyphen); }
inline bool isDomain(char16_t c) { return is(c, Letter | Digit | Hyphen | Dot); }
inline bool isLocal(char16_t c) { return is(c, Letter | Digit | Hyphen | Dot | LocalOnly); }

bool isBlank(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

class Scanner
{
public:
    explicit Scanner(QStringView text) : s(text.utf16()), n(int(text.size())) {}

    QList<Span> addresses()
    {
        QList<Span> out;
        int i = 0;
        while (i < n) {
            const int scheme = schemeAt(i);
            int end = -1;
            if (scheme > 0)
                end = hostEnd(i + scheme);
            else if (isLabel(s[i]))
                end = hostEnd(i);
            if (end < 0) {
                ++i;
                continue;
            }
            end = tailEnd(end);
            out.append({i, end});
            i = end;
        }
        return out;
    }

    QList<Span> emails() const
    {
        QList<Span> out;
        int i = 0;
        while (i < n) {
            if (!isLocal(s[i])) {
                ++i;
                continue;
            }
            // Every start inside this run reaches the same "@" (or none).
            int at = i;
            while (at < n && isLocal(s[at]))
                ++at;
            const int end = at < n && s[at] == u'@' ? emailDomainEnd(at + 1) : -1;
            if (end < 0) {
                i = at;
                continue;
            }
            out.append({i, end});
            i = end;
        }
        return out;
    }

    QList<Span> numbers() const
    {
        QList<Span> out;
        int i = 0;
        while (i < n) {
            if (!isDigit(s[i])) {
                ++i;
                continue;
            }
            int end = i;
            while (end < n && isDigit(s[end]))
                ++end;
            if (end - i >= 9)
                out.append({i, end});
            i = end;
        }
        return out;
    }

private:
    int letters(int from) const
    {
        int end = from;
        while (end < n && isLetter(s[end]))
            ++end;
        return end - from;
    }

    // "http://" or "https://" in any letter case: its length, else 0.
    int schemeAt(int i) const
    {
        static constexpr char16_t kHttp[] = u"http";
        if (n - i < 7)
            return 0;
        for (int k = 0; k < 4; ++k) {
            if ((s[i + k] | 0x20) != kHttp[k])
                return 0;
        }
        int at = i + 4;
        if ((s[at] | 0x20) == u's')
            ++at;
        if (n - at < 3 || s[at] != u':' || s[at + 1] != u'/' || s[at + 2] != u'/')
            return 0;
        return at + 3 - i;
    }

    // The end of the host part (labels ending in a dot, then two or more letters) starting
    // at `from`, or -1. The pattern takes as many labels as it can, then gives labels back
    // until two letters follow the last dot: the last such dot of the chain wins.
    int hostEnd(int from)
    {
        if (from >= m_failFrom && from < m_failTo)
            return -1;
        int at = from;
        int bestTld = -1;
        int bestEnd = -1;
        for (;;) {
            int label = at;
            while (label < n && isLabel(s[label]))
                ++label;
            if (label == at || label >= n || s[label] != u'.') {
                at = label;
                break;
            }
            at = label + 1;
            const int tld = letters(at);
            if (tld >= 2) {
                bestTld = at;
                bestEnd = at + tld;
            }
        }
        // Every later start in the chain sees a subset of its dots: those past the winner
        // (all of them when there is none) fail, and are not walked again.
        const int failFrom = bestTld < 0 ? from : bestTld + 1;
        if (at > m_failTo && at > failFrom) {
            m_failFrom = failFrom;
            m_failTo = at;
        }
        return bestEnd;
    }

    // Past the top-level label: a port of digits, then a path up to the next blank.
    int tailEnd(int at) const
    {
        if (at + 1 < n && s[at] == u':' && isDigit(s[at + 1])) {
            at += 2;
            while (at < n && isDigit(s[at]))
                ++at;
        }
        if (at < n && s[at] == u'/') {
            ++at;
            while (at < n && !isBlank(s[at]))
                ++at;
        }
        return at;
    }

    // The domain after "@": the longest run of domain characters given back to its last dot
    // that has at least one character before it and two letters after it.
    int emailDomainEnd(int from) const
    {
        int end = -1;
        int at = from;
        while (at < n && isDomain(s[at])) {
            if (s[at] == u'.' && at > from) {
                const int tld = letters(at + 1);
                if (tld >= 2)
                    end = at + 1 + tld;
            }
            ++at;
        }
        return end;
    }

    const char16_t *s;
    int n;
    // Starts known to find no host (a walked chain without a top-level label).
    int m_failFrom = 0;
    int m_failTo = 0;
};

// Whether `point` lies in one of `spans` (sorted, disjoint); `cursor` only moves forward, so
// calls must come with non-decreasing points.
bool inside(const QList<Span> &spans, qsizetype &cursor, int point)
{
    while (cursor < spans.size() && spans[cursor].end <= point)
        ++cursor;
    return cursor < spans.size() && spans[cursor].start <= point;
}

// Whether [start, end) overlaps one of `spans` (sorted, disjoint), for non-decreasing starts.
bool overlaps(const QList<Span> &spans, qsizetype &cursor, const Span &r)
{
    while (cursor < spans.size() && spans[cursor].end <= r.start)
        ++cursor;
    return cursor < spans.size() && spans[cursor].start < r.end;
}

bool bounded(const Span &r) { return r.end - r.start <= MaxTokenLength; }

} // namespace

QList<Token> tokenize(const QString &text, Mode mode)
{
    // Spans first, tokens last: the token list is made once at its final size (a dense text
    // has a token every few dozen characters, and growing and merging lists of them cost
    // more than finding them).
    Scanner scan(text);
    const QList<Span> urls = scan.addresses();
    QList<Token> tokens;
    const auto make = [&text, &tokens](const Span &r, TokenType type) {
        tokens.emplaceBack(Token{r.start, r.end, text.mid(r.start, r.end - r.start), type});
    };
    if (mode == Mode::LinksOnly) {
        tokens.reserve(urls.size());
        for (const Span &u : urls) {
            if (bounded(u))
                make(u, TokenType::Url);
        }
        return tokens;
    }
    const QList<Span> emails = scan.emails();
    QList<Span> links;
    links.reserve(urls.size());
    qsizetype e = 0;
    for (const Span &u : urls) {
        if (!overlaps(emails, e, u) && bounded(u))
            links.append(u);
    }
    QList<Span> numbers;
    qsizetype firstIn = 0, lastIn = 0, mail = 0;
    for (const Span &d : scan.numbers()) {
        // Address matches dropped for an e-mail still hide their digits.
        const bool inUrl = inside(urls, firstIn, d.start) || inside(urls, lastIn, d.end - 1);
        if (inUrl || overlaps(emails, mail, d) || !bounded(d))
            continue;
        numbers.append(d);
    }
    tokens.reserve(links.size() + numbers.size());
    qsizetype l = 0, d = 0;
    while (l < links.size() || d < numbers.size()) {
        if (d == numbers.size() || (l < links.size() && links[l].start <= numbers[d].start))
            make(links[l++], TokenType::Url);
        else
            make(numbers[d++], TokenType::Number);
    }
    return tokens;
}

Shown shownPart(const QString &head, Mode mode, bool more)
{
    Shown out;
    // Whole characters up to the caps; a line break counts towards the lines.
    const qsizetype limit = graphemes::cutBefore(head, ShownUnits);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, QStringView(head).left(limit).toString());
    qsizetype kept = 0;
    int lines = 1;
    int weight = 0;
    while (kept < limit) {
        const qsizetype next = f.toNextBoundary();
        if (next < 0)
            break;
        if (next - kept > ShownClusterUnits) {
            // A pile of marks: it ends the shown start, or is shown cut when it is first.
            if (kept == 0) {
                kept = ShownClusterUnits;
                if (head.at(kept - 1).isHighSurrogate())
                    --kept;
            }
            break;
        }
        if (head.at(kept) == u'\n' && ++lines > ShownLines)
            break;
        int w = 0;
        for (qsizetype i = kept; i < next; ++i)
            w += textpieces::weight(head.at(i));
        // Emoji sequences and marks cost a bubble many times a letter.
        if ((weight += w) > ShownUnits && kept > 0)
            break;
        kept = next;
    }
    out.cut = more || kept < head.size();
    out.kept = int(kept);
    out.text = out.cut ? head.left(kept) : head;
    // Links that end inside the start are found as in the whole text: a link needs no more
    // than MaxTokenLength after the cut to end.
    out.tokens = tokenize(out.cut ? head.left(std::min<qsizetype>(head.size(), kept + MaxTokenLength + 64)) : head, mode);
    if (out.cut)
        out.tokens.removeIf([kept](const Token &t) { return t.end > kept; });
    return out;
}

Shown shortened(const Shown &shown, int kept)
{
    if (kept >= shown.kept)
        return shown;
    Shown out;
    out.kept = std::max(0, kept);
    out.text = shown.text.left(out.kept);
    out.cut = true;
    out.tokens = shown.tokens;
    out.tokens.removeIf([&out](const Token &t) { return t.end > out.kept; });
    return out;
}

QString displayLink(const QString &link)
{
    QString out;
    out.reserve(link.size());
    for (const QChar c : link) {
        if (bidi::isFormatChar(c))
            out += QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
        else
            out += c;
    }
    return out;
}

QString linkFor(const QString &tokenText)
{
    // A token that carries a scheme of its own ("ftp://…") keeps it, and is then not opened.
    qsizetype at = 0;
    while (at < tokenText.size() && at < 32) {
        const char16_t c = tokenText.at(at).unicode();
        if (!(isLetter(c) || (at > 0 && (isDigit(c) || c == u'+' || c == u'-' || c == u'.'))))
            break;
        ++at;
    }
    if (at > 0 && QStringView(tokenText).mid(at).startsWith(QLatin1String("://")))
        return tokenText;
    return QStringLiteral("https://") + tokenText;
}

QUrl openableUrl(const QString &link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString s = url.scheme().toLower();
    if (!url.isValid() || (s != QLatin1String("http") && s != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return url;
}

} // namespace TextTokenizer
