#include "widgets/line_breaks.h"

#include "utils/text_words.h"

#include <QFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace linebreaks {

namespace {

constexpr QChar kJoiner(0x2060); // WORD JOINER: no line break on either side

bool opens(QChar c) { return c == u'《' || c == u'「' || c == u'『'; }
bool closes(QChar c) { return c == u'》' || c == u'」' || c == u'』'; }

bool endsClause(QChar c)
{
    static const QString ends = QStringLiteral("。？！；，：?!;");
    return ends.contains(c);
}

// The text with a joiner wherever no line may end: inside a word (the dictionary's words for
// Chinese, where every character could otherwise end a line), inside a 《title》 or a
// 「name」, and before a one-character word ending a clause ("…」吗？"). For each of its
// characters, `origin` gets the index of the character of `text` it stands for (a joiner:
// the one after it).
QString joinWords(const QString &text, QList<int> &origin)
{
    QList<int> edges = textwords::wordEdges(text);
    for (qsizetype k = edges.size() - 2; k >= 1; --k) {
        const int word = edges[k];
        if (edges[k + 1] == word + 1 && edges[k + 1] < text.size() && endsClause(text.at(word + 1))
            && text.at(word).isLetter() && !text.at(word - 1).isSpace())
            edges.removeAt(k);
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    QString out;
    out.reserve(text.size() * 2);
    origin.reserve(text.size() * 2);
    int depth = 0;
    qsizetype edge = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        while (edge < edges.size() && edges[edge] < i)
            ++edge;
        const bool inWord = !edges.isEmpty() && (edge >= edges.size() || edges[edge] != i);
        graphemes.setPosition(i);
        if (i > 0 && (depth > 0 || inWord) && graphemes.isAtBoundary()) {
            out += kJoiner;
            origin.append(i);
        }
        out += c;
        origin.append(i);
        if (opens(c))
            ++depth;
        else if (closes(c) && depth > 0)
            --depth;
    }
    return out;
}

// Where the lines start `width` px wide; `widest` gets the widest line's width. `words` keeps
// words whole even when one is wider than the line.
QList<int> lineStarts(const QString &text, const QFont &font, int width, bool words = false, qreal *widest = nullptr)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(words ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> starts;
    qreal most = 0;
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(width);
        starts.append(l.textStart());
        most = std::max(most, l.naturalTextWidth());
    }
    layout.endLayout();
    if (widest)
        *widest = most;
    return starts;
}

bool fitsOneLine(const QString &text, const QFont &font, int width)
{
    qreal widest = 0;
    return lineStarts(text, font, width, true, &widest).size() == 1 && widest <= width;
}

// `text` with its lines ended at `starts` (positions in the joined text).
QString broken(const QString &text, const QList<int> &origin, const QList<int> &starts)
{
    QString out;
    int from = 0;
    for (int k = 1; k < starts.size(); ++k) {
        const int at = origin.value(starts[k], int(text.size()));
        out += QStringView(text).mid(from, at - from).trimmed();
        out += u'\n';
        from = at;
    }
    out += QStringView(text).mid(from).trimmed();
    return out;
}

// The lines when each ends after a clause ("…该群消息，" / "并清除…"), as many clauses on a
// line as fit; empty when one clause alone is wider than the line.
QStringList byClauses(const QString &text, const QFont &font, int width)
{
    QStringList clauses;
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!endsClause(text.at(i)))
            continue;
        // Closing marks stay with the clause they close.
        while (i + 1 < text.size() && (closes(text.at(i + 1)) || text.at(i + 1) == u'”' || text.at(i + 1) == u'）'))
            ++i;
        clauses.append(text.mid(from, i + 1 - from));
        from = i + 1;
    }
    if (from < text.size())
        clauses.append(text.mid(from));
    QStringList lines;
    QString line;
    for (const QString &clause : std::as_const(clauses)) {
        if (!line.isEmpty() && fitsOneLine((line + clause).trimmed(), font, width)) {
            line += clause;
            continue;
        }
        if (!line.isEmpty())
            lines.append(line.trimmed());
        line = clause;
        if (!fitsOneLine(line.trimmed(), font, width))
            return {};
    }
    lines.append(line.trimmed());
    lines.removeAll(QString());
    return lines;
}

} // namespace

QString placed(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty() || text.size() > kMaxPlaced || text.contains(u'\n') || width <= 0)
        return text;
    QList<int> origin;
    const QString joined = joinWords(text, origin);
    QList<int> starts = lineStarts(joined, font, width);
    if (starts.size() < 2)
        return text;
    // Lines that end after their clauses, when they take no more lines and the last is more
    // than a few characters.
    if (const QStringList clauses = byClauses(text, font, width);
        clauses.size() > 1 && clauses.size() <= starts.size() && clauses.last().size() > 3)
        return clauses.join(u'\n');
    // Two lines, the second of a few characters: the first ends after its sentence, when the
    // rest fits one line.
    const int lastStart = origin.value(starts.last(), int(text.size()));
    if (starts.size() == 2 && QStringView(text).mid(lastStart).trimmed().size() <= 3) {
        for (int i = lastStart - 1; i > 0; --i) {
            if (!endsClause(text.at(i)))
                continue;
            const QString second = text.mid(i + 1).trimmed();
            if (!second.isEmpty() && lineStarts(second, font, width).size() == 1)
                return text.left(i + 1) + u'\n' + second;
            break;
        }
    }
    // Otherwise as narrow as the same number of lines allows, words kept whole: the lines come
    // out even.
    const qsizetype lines = starts.size();
    const auto fits = [&](int w) {
        qreal widest = 0;
        return lineStarts(joined, font, w, true, &widest).size() <= lines && widest <= width;
    };
    if (!fits(width))
        return broken(text, origin, starts);
    int lo = 1, hi = width;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (fits(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return broken(text, origin, lineStarts(joined, font, hi, true));
}

} // namespace linebreaks
