/*
 * Draws icons for call controls with QPainter and returns each as a pixmap. callIcon() hands
 * paintLineIcon() a callback into draw(), whose coordinates lie on a 24 x 24 grid whatever the
 * requested size. Shapes are stroked with the pen the painter arrives with; the handset is also
 * filled, and the microphone is borrowed as a ready pixmap.
 */
#include "features_desktop/call/call_icons.h"

#include "widgets/pc/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A telephone handset, earpiece at the top left, filled.
QPainterPath handset()
{
    QPainterPath h;
    h.moveTo(6.6, 2.8);
    h.cubicTo(5.0, 3.5, 3.2, 5.2, 3.5, 7.8);
    h.cubicTo(4.3, 13.5, 10.5, 19.7, 16.2, 20.5);
    h.cubicTo(18.8, 20.8, 20.5, 19.0, 21.2, 17.4);
    h.lineTo(17.6, 14.2);
    h.lineTo(15.0, 16.0);
    h.cubicTo(12.2, 14.8, 9.2, 11.8, 8.0, 9.0);
    h.lineTo(9.8, 6.4);
    h.closeSubpath();
    return h;
}

void draw(QPainter &p, CallIcon icon, const QColor &color, int size)
{
    switch (icon) {
    case CallIcon::Accept:
    case CallIcon::HangUp:
        p.save();
        if (icon == CallIcon::HangUp) {
            // Laid down, both ends pointing down.
            p.translate(12, 13);
            // Transforms act on points in reverse order: the grid centre (12, 12) moves to the
            // origin, is turned 135 degrees clockwise and lands at (12, 13), one unit lower.
            p.rotate(135);
            p.translate(-12, -12);
        }
        p.setBrush(color);
        p.drawPath(handset());
        p.restore();
        break;
    case CallIcon::Mic:
    case CallIcon::MicOff: {
        // The shell's microphone, struck through when muted.
        const QPixmap mic = lineIcon(LineIcon::Mic, size, color);
        // mic.rect() counts real pixels, so the whole pixmap lands on the 24-unit square whatever
        // its device ratio.
        p.drawPixmap(QRectF(0, 0, 24, 24), mic, QRectF(mic.rect()));
        if (icon == CallIcon::MicOff)
            p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
    }
    case CallIcon::Speaker: {
        QPainterPath body;
        body.moveTo(3.5, 9);
        body.lineTo(7.5, 9);
        body.lineTo(12.5, 4.5);
        body.lineTo(12.5, 19.5);
        body.lineTo(7.5, 15);
        body.lineTo(3.5, 15);
        body.closeSubpath();
        p.drawPath(body);
        // Arc angles are sixteenths of a degree, counted anticlockwise from three o'clock: start
        // -50 and span 100 run from 50 degrees below to 50 above, a wave to the right of the
        // speaker.
        p.drawArc(QRectF(10, 8, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(9, 4.5, 13, 15), -55 * 16, 110 * 16);
        break;
    }
    case CallIcon::Earpiece: {
        QPainterPath ear;
        ear.moveTo(7.5, 9.5);
        ear.cubicTo(7.5, 4.5, 17.5, 4.0, 17.5, 10.0);
        ear.cubicTo(17.5, 13.5, 14.0, 14.0, 13.5, 17.0);
        ear.cubicTo(13.0, 20.5, 9.0, 21.0, 8.0, 18.0);
        p.drawPath(ear);
        QPainterPath inner;
        inner.moveTo(10.5, 10.0);
        inner.cubicTo(10.5, 7.5, 14.5, 7.5, 14.5, 10.5);
        inner.cubicTo(14.5, 12.0, 12.5, 12.0, 12.5, 13.5);
        p.drawPath(inner);
        break;
    }
    case CallIcon::Person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        // The box is centred at y = 21, so its upper half gives shoulders from y = 14 down to 21.
        p.drawArc(QRectF(4, 14, 16, 14), 0, 180 * 16);
        break;
    case CallIcon::Minimize:
        p.drawLine(QPointF(6, 9.5), QPointF(12, 15.5));
        p.drawLine(QPointF(12, 15.5), QPointF(18, 9.5));
        break;
    }
}

} // namespace

QPixmap callIcon(CallIcon icon, int size, const QColor &color)
{
    return paintLineIcon(size, color, [icon, color, size](QPainter &p) { draw(p, icon, color, size); });
}
