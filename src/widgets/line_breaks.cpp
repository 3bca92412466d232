#include "widgets/line_breaks.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace linebreaks {

namespace {

constexpr QChar kJoiner(0x2060); // WORD JOINER: no line break on either side

// The text with a joiner between the characters of each 《…》, and for each of its characters
// the index of the character of `text` it stands for (a joiner: the one after it).
QString joinTitles(const QString &text, QList<int> &origin)
{
    QString out;
    out.reserve(text.size() * 2);
    origin.reserve(text.size() * 2);
    int depth = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (depth > 0 && !c.isLowSurrogate()) {
            out += kJoiner;
            origin.append(i);
        }
        out += c;
        origin.append(i);
        if (c == u'《')
            ++depth;
        else if (c == u'》' && depth > 0)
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

} // namespace

QString placed(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty() || text.size() > kMaxPlaced || text.contains(u'\n') || width <= 0)
        return text;
    QList<int> origin;
    const QString joined = joinTitles(text, origin);
    QList<int> starts = lineStarts(joined, font, width);
    if (starts.size() < 2)
        return text;
    // Two lines, the second of a few characters: the first ends after its sentence, when the
    // rest fits one line.
    const int lastStart = origin.value(starts.last(), int(text.size()));
    if (starts.size() == 2 && QStringView(text).mid(lastStart).trimmed().size() <= 3) {
        static const QString ends = QStringLiteral("。？！；，：?!;");
        for (int i = lastStart - 1; i > 0; --i) {
            if (!ends.contains(text.at(i)))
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
