#include "utils/graphemes.h"

#include <QTextBoundaryFinder>
#include <algorithm>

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

qsizetype cutBefore(const QString &s, qsizetype units)
{
    if (s.size() <= units)
        return s.size();
    if (units <= 0)
        return 0;
    // A character rarely spans more than a few units; a window around the cut is enough
    // (an emoji sequence longer than the window is cut inside, between code points).
    constexpr qsizetype kReach = 64;
    const qsizetype from = std::max<qsizetype>(0, units - kReach);
    const QString window = s.mid(from, units + kReach - from);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, window);
    f.setPosition(units - from);
    if (f.isAtBoundary())
        return units;
    const qsizetype before = f.toPreviousBoundary();
    if (before > 0 || from == 0)
        return from + std::max<qsizetype>(0, before);
    return units - (s.at(units).isLowSurrogate() ? 1 : 0);
}

QString head(const QString &s, qsizetype units)
{
    if (s.size() <= units)
        return s;
    return s.left(cutBefore(s, units)) + QChar(0x2026);
}

} // namespace graphemes
