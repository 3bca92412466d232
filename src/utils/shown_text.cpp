#include "utils/shown_text.h"

#include "utils/bidi.h"
#include "utils/text_pieces.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace showntext {

namespace {

constexpr int kClusterUnits = 32;

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// What a one-line view draws of an outside text: a line break as a blank, and no character
// that changes the drawing order (a peer's "invoice\u202Efdp.exe" would read as a PDF).
QString oneLine(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isBreak(c) || bidi::isFormatChar(c); }))
        return text;
    QString out = bidi::withoutControls(text);
    for (QChar &c : out)
        if (isBreak(c))
            c = u' ';
    return out;
}

QString cutToLimit(const QString &text, Limit limit);

} // namespace

QString bounded(const QString &text, Limit limit)
{
    return limit.lines == 1 ? oneLine(cutToLimit(text, limit)) : cutToLimit(text, limit);
}

namespace {

QString cutToLimit(const QString &text, Limit limit)
{
    // Most texts are short: nothing to walk.
    if (text.size() <= limit.weight / textpieces::kHeavyWeight && (limit.lines == 1 || text.size() < limit.lines))
        return text;
    const QString window = text.left(qsizetype(limit.weight) + kClusterUnits + 1);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, window);
    qsizetype kept = 0;
    int weight = 0;
    int lines = 1;
    bool cut = false;
    while (kept < text.size()) {
        const qsizetype next = f.toNextBoundary();
        // The window ends before the text: its last character may go on past it.
        if (next < 0 || (next >= window.size() && window.size() < text.size())) {
            cut = true;
            break;
        }
        if (next - kept > kClusterUnits) {
            // A pile of marks: it ends the text, or is cut itself when it comes first.
            if (kept == 0)
                kept = kClusterUnits - (window.at(kClusterUnits - 1).isHighSurrogate() ? 1 : 0);
            cut = true;
            break;
        }
        // One-line views draw a line break as a blank: only blocks count lines.
        if (limit.lines > 1 && isBreak(window.at(kept)) && ++lines > limit.lines) {
            cut = true;
            break;
        }
        int w = 0;
        for (qsizetype i = kept; i < next; ++i)
            w += textpieces::weight(window.at(i));
        if ((weight += w) > limit.weight) {
            cut = true;
            break;
        }
        kept = next;
    }
    if (!cut)
        return text;
    return text.left(kept) + QChar(0x2026);
}

} // namespace

QString boundedUtf8(std::string_view utf8, Limit limit)
{
    // What bounded() looks at, in bytes: a UTF-16 unit takes at most three.
    const size_t reach = size_t(limit.weight + kClusterUnits + 1) * 3;
    if (utf8.size() <= reach)
        return bounded(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), limit);
    // Not inside a character. The start is longer than the limit lets through, so it is cut.
    size_t end = reach;
    while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80)
        --end;
    return bounded(QString::fromUtf8(utf8.data(), qsizetype(end)), limit);
}

QString boundedField(const Json &object, const char *key, Limit limit)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? boundedUtf8(it->get_ref<const std::string &>(), limit) : QString();
}

QString elided(const QFontMetrics &fm, const QString &text, Qt::TextElideMode mode, int width, int flags)
{
    return fm.elidedText(bounded(text, kLine), mode, width, flags);
}

QString elided(const QFontMetricsF &fm, const QString &text, Qt::TextElideMode mode, qreal width, int flags)
{
    return fm.elidedText(bounded(text, kLine), mode, width, flags);
}

} // namespace showntext
