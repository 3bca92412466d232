#pragma once
#include <QColor>

// `a` turned towards `b` by t (0 gives a, 1 gives b), every channel and alpha alike.
inline QColor mixColour(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
