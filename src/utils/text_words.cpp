#include "utils/text_words.h"

#include <QTextBoundaryFinder>
#include <algorithm>

QPair<int, int> textwords::wordAround(const QString &text, int pos)
{
    if (text.isEmpty())
        return {0, 0};
    pos = std::clamp(pos, 0, int(text.size()) - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(pos + 1);
    int start = int(finder.toPreviousBoundary());
    finder.setPosition(pos);
    int end = int(finder.toNextBoundary());
    if (start < 0 || start > pos)
        start = pos;
    if (end <= pos)
        end = pos + 1;
    return {start, end};
}
