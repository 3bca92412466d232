/*
 * Wraps text in direction isolates and strips the characters that reorder it. isolateRuns makes
 * one pass over the text, moving one cursor through the sorted cuts and another through the bare
 * ranges, and extends both index maps as it writes.
 */
#include "utils/bidi.h"

#include <algorithm>

namespace bidi {

QString isolate(const QString &text)
{
    if (text.isEmpty())
        return text;
    return kFirstStrongIsolate + text + kPopIsolate;
}

QString withoutControls(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), isFormatChar))
        return text;
    QString out = text;
    out.removeIf(isFormatChar);
    return out;
}

bool isFormatChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

Isolated isolateRuns(const QString &text, QList<int> cuts, const QList<QPair<int, int>> &bare)
{
    // For "ab" cut at 1, shown is FSI a PDI FSI b PDI, toShown is 1, 4, 6 and toSource is 0, 0, 1,
    // 1, 1, 2, 2.
    Isolated out;
    out.shown.reserve(text.size() + 2 * (cuts.size() + 1));
    out.toShown.reserve(text.size() + 1);
    std::sort(cuts.begin(), cuts.end());
    qsizetype nextCut = 0;
    qsizetype nextBare = 0;
    bool open = false;
    const auto close = [&](int sourceAt) {
        if (!open)
            return;
        out.shown.append(kPopIsolate);
        out.toSource.append(sourceAt);
        open = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        // Duplicate cuts are harmless, since the second close finds no open run.
        while (nextCut < cuts.size() && cuts[nextCut] <= i) {
            if (cuts[nextCut] == i)
                close(i);
            ++nextCut;
        }
        const QChar c = text[i];
        while (nextBare < bare.size() && bare[nextBare].second <= i)
            ++nextBare;
        if (nextBare < bare.size() && bare[nextBare].first <= i && isFormatChar(c)) {
            // Nothing goes into toSource here, because that map has one entry per character
            // written.
            out.toShown.append(int(out.shown.size()));
            continue;
        }
        const bool lineBreak = c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        if (lineBreak) {
            // The break is then written outside any isolate; the next ordinary character opens a
            // new one.
            close(i);
        } else if (!open) {
            out.shown.append(kFirstStrongIsolate);
            out.toSource.append(i);
            open = true;
        }
        out.toShown.append(int(out.shown.size()));
        out.toSource.append(i);
        out.shown.append(c);
    }
    close(int(text.size()));
    // The end positions map to each other, so an index just past the text converts too.
    out.toShown.append(int(out.shown.size()));
    out.toSource.append(int(text.size()));
    return out;
}

} // namespace bidi
