/*
 * Draws the group icons on a 24 x 24 grid and returns them as pixmaps: paintLineIcon supplies the
 * painter, and draw adds the shape of the requested icon.
 */
#include "features_desktop/group/group_icons.h"

#include "widgets/pc/line_icons.h"

#include <QPainter>
#include <QtMath>

namespace {

void draw(QPainter &p, GroupIcon icon, const QColor &color)
{
    switch (icon) {
    case GroupIcon::Minus:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case GroupIcon::Chevron:
        p.drawPolyline(QPolygonF({QPointF(9, 5.5), QPointF(15.5, 12), QPointF(9, 18.5)}));
        break;
    case GroupIcon::Settings: {
        // A gear: eight teeth round a ring.
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPolygonF gear;
        // Points come in pairs 16 degrees apart, at radius 9 for a tooth and 7 for a gap; the 6.5
        // degrees to the next pair make the slanted flank.
        for (int i = 0; i < 16; ++i) {
            const qreal r = (i % 2 == 0) ? 9 : 7;
            const qreal a0 = (i * 22.5 - 8) * M_PI / 180, a1 = (i * 22.5 + 8) * M_PI / 180;
            gear << QPointF(12 + r * qCos(a0), 12 + r * qSin(a0)) << QPointF(12 + r * qCos(a1), 12 + r * qSin(a1));
        }
        p.drawPolygon(gear);
        break;
    }
    case GroupIcon::Star: {
        QPolygonF star;
        // Ten corners, 36 degrees apart from the top, alternate between tip and notch. The tips
        // reach 10 up but only 8.1 down, so with its centre at 12.8 the star spans 2.8 to 20.9,
        // close to the middle of the grid.
        for (int i = 0; i < 10; ++i) {
            const qreal r = i % 2 == 0 ? 10 : 4.3;
            const qreal a = (-90 + i * 36) * M_PI / 180;
            star << QPointF(12 + r * qCos(a), 12.8 + r * qSin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(star);
        break;
    }
    case GroupIcon::RemoveCircle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
        break;
    }
}

} // namespace

QPixmap groupIcon(GroupIcon icon, int size, const QColor &color)
{
    return paintLineIcon(size, color, [icon, color](QPainter &p) { draw(p, icon, color); });
}
