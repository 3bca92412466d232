/*
 * Paints a dashed grey circle with a bar across its middle, and with a second, upright bar when
 * the tile is built as a plus; size and sign are fixed at construction.
 */
#include "features/chat/dashed_circle_tile.h"

#include <QPainter>

namespace mobile {

DashedCircleTile::DashedCircleTile(int side, bool plus, QWidget *parent) : QWidget(parent), m_plus(plus)
{
    setFixedSize(side, side);
}

void DashedCircleTile::paintEvent(QPaintEvent *)
{
    const QColor grey(0xBD, 0xBD, 0xBD); // grey 400
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(grey, 1));
    // Half a pixel in on each side keeps the 1 px stroke, centred on its path, inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    constexpr int dash = 6;
    constexpr int gap = 4;
    // Qt counts angles anticlockwise in 1/16°: negative spans go clockwise from 0° at the right.
    for (int i = 0; i < 360 / (dash + gap); ++i)
        p.drawArc(r, -i * (dash + gap) * 16, -dash * 16);
    p.setPen(QPen(grey, 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    p.drawLine(c + QPointF(-9, 0), c + QPointF(9, 0));
    if (m_plus)
        p.drawLine(c + QPointF(0, -9), c + QPointF(0, 9));
}

} // namespace mobile
