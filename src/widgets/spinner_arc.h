#pragma once
#include "widgets/theme.h"

#include <QPainter>

// One frame of a painted list's loading spinner: a green arc of 270° with round ends that
// turns a full circle every 1080 ms of `elapsedMs`.
inline void paintSpinnerArc(QPainter &p, const QRectF &circle, qreal penWidth, qint64 elapsedMs)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::color(Theme::kGreen), penWidth, Qt::SolidLine, Qt::RoundCap));
    const int angle = int((elapsedMs / 3) % 360);
    p.drawArc(circle, -angle * 16, 270 * 16);
    p.restore();
}
