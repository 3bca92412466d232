#include "utils/graphemes.h"

#include <QTextBoundaryFinder>

namespace graphemes {

qsizetype count(const QString &s)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    while (f.toNextBoundary() != -1)
        ++n;
    return n;
}

QString left(const QString &s, qsizetype n)
{
    if (n <= 0)
        return QString();
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    qsizetype pos = 0;
    for (qsizetype i = 0; i < n; ++i) {
        pos = f.toNextBoundary();
        if (pos == -1)
            return s;
    }
    return s.left(pos);
}

} // namespace graphemes
