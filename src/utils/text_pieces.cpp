#include "utils/text_pieces.h"

#include "utils/graphemes.h"

namespace textpieces {

QList<qsizetype> cuts(const QString &text, int units)
{
    QList<qsizetype> out;
    units = std::max(units, 2);
    const qsizetype n = text.size();
    if (n <= units / kHeavyWeight)
        return out;
    qsizetype start = 0;
    for (;;) {
        // As far as `units` of weight reach (a piece of plain text: `units` units).
        qsizetype limit = start;
        int spent = 0;
        while (limit < n && limit - start < units && (spent += weight(text.at(limit))) <= units)
            ++limit;
        if (limit >= n)
            break;
        limit = std::max(limit, start + 2);
        const qsizetype half = start + (limit - start) / 2;
        qsizetype cut = -1;
        qsizetype blank = -1;
        for (qsizetype i = limit - 1; i >= half; --i) {
            const QChar c = text.at(i);
            if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
                cut = i + 1;
                break;
            }
            if (blank < 0 && (c == u' ' || c == u'\t' || c == QChar::Nbsp || c.unicode() == 0x3000))
                blank = i + 1;
        }
        if (cut < 0)
            cut = blank;
        if (cut < 0) {
            // graphemes::cutBefore looks only near the cut; a character longer than half a
            // piece (a letter under thousands of marks) is cut between its code points.
            cut = graphemes::cutBefore(text, limit);
            if (cut <= half)
                cut = limit - (text.at(limit - 1).isHighSurrogate() && text.at(limit).isLowSurrogate() ? 1 : 0);
        }
        out.append(cut);
        start = cut;
    }
    return out;
}

} // namespace textpieces
