#include "utils/text_pieces.h"

#include "utils/graphemes.h"

namespace textpieces {

QList<qsizetype> cuts(const QString &text, int units)
{
    QList<qsizetype> out;
    units = std::max(units, 2);
    const qsizetype n = text.size();
    if (n <= units)
        return out;
    out.reserve(n / (units / 2) + 1);
    qsizetype start = 0;
    while (n - start > units) {
        const qsizetype limit = start + units;
        const qsizetype half = start + units / 2;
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
