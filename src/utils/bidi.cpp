#include "utils/bidi.h"

#include <algorithm>

namespace bidi {

QString isolate(const QString &text)
{
    if (text.isEmpty())
        return text;
    return kFirstStrongIsolate + text + kPopIsolate;
}

Isolated isolateRuns(const QString &text, QList<int> cuts)
{
    Isolated out;
    out.shown.reserve(text.size() + 2 * (cuts.size() + 1));
    out.toShown.reserve(text.size() + 1);
    std::sort(cuts.begin(), cuts.end());
    qsizetype nextCut = 0;
    bool open = false;
    const auto close = [&](int sourceAt) {
        if (!open)
            return;
        out.shown.append(kPopIsolate);
        out.toSource.append(sourceAt);
        open = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        while (nextCut < cuts.size() && cuts[nextCut] <= i) {
            if (cuts[nextCut] == i)
                close(i);
            ++nextCut;
        }
        const QChar c = text[i];
        const bool lineBreak = c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        if (lineBreak) {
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
    out.toShown.append(int(out.shown.size()));
    out.toSource.append(int(text.size()));
    return out;
}

} // namespace bidi
