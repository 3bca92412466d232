/*
 * Draws small line icons into transparent pixmaps. lineIcon() passes a callback to
 * paintLineIcon(), which sets up a painter scaled so that a 24 x 24 grid fills the pixmap and then
 * lets drawLineIcon() draw in grid units with the given pen. Shapes shared by several icons sit in
 * helpers, and values without a case go on to drawMessageLineIcon(). Filled parts take the pen's
 * colour as their brush, and the code that sets the brush also clears it, so that later shapes
 * stay outlines.
 */
#include "widgets/pc/line_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

// The message menu's and the media bubbles' icons, on the same grid and pen.
void drawMessageLineIcon(QPainter &p, LineIcon icon);

namespace {

// Every icon is drawn on a 24 x 24 grid.
void person(QPainter &p, QPointF head, qreal r, QRectF body, bool filled)
{
    if (filled) {
        p.setBrush(p.pen().color());
    }
    p.drawEllipse(head, r, r);
    QPainterPath path;
    path.moveTo(body.bottomLeft());
    // The control points are the top corners, which the curve approaches but doesn't reach: for a
    // body from y 14 to 21 the shoulders peak at (21 + 3 * 14 + 3 * 14 + 21) / 8 = 15.75.
    path.cubicTo(body.left(), body.top(), body.right(), body.top(), body.right(), body.bottom());
    // A fill closes itself, but the stroke along the bottom doesn't; the outlined figure is left
    // open there.
    if (filled)
        path.closeSubpath();
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
}

void bubble(QPainter &p, bool filled)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
    path.moveTo(7, 17);
    path.lineTo(6, 21);
    path.lineTo(11, 17);
    if (filled)
        p.setBrush(p.pen().color());
    // The tail starts on the rectangle's bottom edge, y = 4 + 13 = 17; simplified() merges the two
    // shapes so that no stroke separates them.
    p.drawPath(path.simplified());
    p.setBrush(Qt::NoBrush);
}

void wifi(QPainter &p)
{
    // Angles count sixteenths of a degree, counter-clockwise from three o'clock, so 45 to 135 is
    // the top quarter. Both arcs share the centre (12, 15), with radii 10 and 6.
    p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
    p.drawArc(QRectF(6, 9, 12, 12), 45 * 16, 90 * 16);
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(12, 18), 1.3, 1.3);
    p.setBrush(Qt::NoBrush);
}

void bell(QPainter &p)
{
    QPainterPath path;
    path.moveTo(5, 17);
    path.lineTo(19, 17);
    path.lineTo(17.5, 15);
    path.lineTo(17.5, 10);
    // The dome joins the two sides at y 10 and peaks at (10 + 9 + 9 + 10) / 8 = 4.75, short of its
    // control points at y 3.
    path.cubicTo(17.5, 3, 6.5, 3, 6.5, 10);
    path.lineTo(6.5, 15);
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(10.5, 20), QPointF(13.5, 20));
}

// Expects the painter that paintLineIcon() prepares: grid units, a round pen and no brush. A new
// LineIcon without a case here is not caught by the compiler, as default takes it.
void drawLineIcon(QPainter &p, LineIcon icon)
{
    switch (icon) {
    case LineIcon::Chat:
    case LineIcon::ChatFilled:
        bubble(p, icon == LineIcon::ChatFilled);
        break;
    case LineIcon::Person:
    case LineIcon::PersonFilled:
        person(p, {12, 8}, 4, QRectF(4, 14, 16, 7), icon == LineIcon::PersonFilled);
        break;
    case LineIcon::Group:
    case LineIcon::GroupFilled:
        person(p, {9, 8}, 3.5, QRectF(2, 14, 14, 7), icon == LineIcon::GroupFilled);
        // The right half of a circle, from six o'clock up to twelve: a second head half hidden
        // behind the first.
        p.drawArc(QRectF(13, 4.5, 7, 7), -90 * 16, 180 * 16);
        p.drawLine(QPointF(18, 14), QPointF(22, 20));
        break;
    case LineIcon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.5, 15.5), QPointF(21, 21));
        break;
    case LineIcon::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case LineIcon::Refresh:
        // Runs 300 degrees from 60 round to three o'clock, leaving the upper right open; the arrow
        // head sits by the arc's start at about (16, 5.1).
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawLine(QPointF(16, 2.5), QPointF(16.5, 6.5));
        p.drawLine(QPointF(16.5, 6.5), QPointF(12.5, 7.2));
        break;
    case LineIcon::Phone:
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2, 2);
        p.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
        break;
    case LineIcon::Wifi:
        wifi(p);
        break;
    case LineIcon::WifiOff:
        wifi(p);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case LineIcon::Update:
        p.drawArc(QRectF(3, 3, 18, 18), 100 * 16, 290 * 16);
        p.drawLine(QPointF(12, 7), QPointF(12, 16));
        p.drawLine(QPointF(8.5, 12.5), QPointF(12, 16));
        p.drawLine(QPointF(15.5, 12.5), QPointF(12, 16));
        break;
    case LineIcon::Bell:
        bell(p);
        break;
    case LineIcon::History:
        // A negative span runs clockwise: from 200 degrees by 310 down to -110, which is the same
        // as 250, so a gap of 50 degrees stays at the lower left.
        p.drawArc(QRectF(3, 3, 18, 18), 200 * 16, -310 * 16);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15, 14));
        p.drawLine(QPointF(3.2, 9), QPointF(3.5, 13));
        break;
    case LineIcon::Sweep:
        p.drawRect(QRectF(4, 9, 9, 11));
        p.drawLine(QPointF(2.5, 9), QPointF(14.5, 9));
        p.drawLine(QPointF(7, 6), QPointF(10, 6));
        p.drawLine(QPointF(16, 11), QPointF(21, 11));
        p.drawLine(QPointF(16, 15), QPointF(20, 15));
        p.drawLine(QPointF(16, 19), QPointF(19, 19));
        break;
    case LineIcon::Logout:
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(11, 20)}));
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawLine(QPointF(16, 8), QPointF(20, 12));
        p.drawLine(QPointF(16, 16), QPointF(20, 12));
        break;
    case LineIcon::PersonAdd:
        person(p, {10, 8}, 4, QRectF(2, 14, 16, 7), false);
        p.drawLine(QPointF(19, 6), QPointF(19, 12));
        p.drawLine(QPointF(16, 9), QPointF(22, 9));
        break;
    case LineIcon::GroupAdd:
        person(p, {8, 8}, 3.5, QRectF(1.5, 14, 13, 7), false);
        p.drawArc(QRectF(11.5, 4.5, 7, 7), -90 * 16, 180 * 16);
        p.drawLine(QPointF(19, 14), QPointF(19, 20));
        p.drawLine(QPointF(16, 17), QPointF(22, 17));
        break;
    case LineIcon::QrCode:
        p.drawRect(QRectF(3.5, 3.5, 7, 7));
        p.drawRect(QRectF(13.5, 3.5, 7, 7));
        p.drawRect(QRectF(3.5, 13.5, 7, 7));
        p.drawLine(QPointF(14, 14), QPointF(14, 20));
        p.drawLine(QPointF(17, 14), QPointF(20, 14));
        p.drawLine(QPointF(17, 17.5), QPointF(20, 20));
        break;
    case LineIcon::Emoji:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // From -20 clockwise to -160 degrees, the lower part of the circle: a smile.
        p.drawArc(QRectF(7.5, 8, 9, 8), -20 * 16, -140 * 16);
        p.setBrush(p.pen().color());
        p.drawEllipse(QPointF(9, 9.5), 0.9, 0.9);
        p.drawEllipse(QPointF(15, 9.5), 0.9, 0.9);
        p.setBrush(Qt::NoBrush);
        break;
    case LineIcon::Image:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        p.drawEllipse(QPointF(8.5, 9.5), 1.6, 1.6);
        p.drawPolyline(QPolygonF({QPointF(3.5, 17.5), QPointF(9, 12.5), QPointF(13, 16), QPointF(16, 13.5),
                                  QPointF(20.5, 17.5)}));
        break;
    case LineIcon::Video:
        p.drawRoundedRect(QRectF(2.5, 6, 13, 12), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(15.5, 10.5), QPointF(21.5, 7), QPointF(21.5, 17), QPointF(15.5, 13.5)}));
        break;
    case LineIcon::File:
        p.drawPolygon(QPolygonF({QPointF(5.5, 2.5), QPointF(14, 2.5), QPointF(18.5, 7), QPointF(18.5, 21.5),
                                 QPointF(5.5, 21.5)}));
        p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 7), QPointF(18.5, 7)}));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(15.5, 16));
        break;
    case LineIcon::Mic:
        // A corner radius of 3 is half the width of 6 and gives a capsule. The arc below it
        // reaches its lowest point at y 6 + 12 = 18, where the stem begins.
        p.drawRoundedRect(QRectF(9, 2.5, 6, 11.5), 3, 3);
        p.drawArc(QRectF(5.5, 6, 13, 12), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 18), QPointF(12, 21.5));
        p.drawLine(QPointF(8.5, 21.5), QPointF(15.5, 21.5));
        break;
    // The braces are required: without them the later case labels would jump past the
    // initialisation of path, which C++ forbids.
    case LineIcon::Flame: {
        QPainterPath path;
        path.moveTo(12, 21.5);
        path.cubicTo(7, 21.5, 4.5, 18, 5, 14);
        path.cubicTo(5.5, 10, 9, 8.5, 9.5, 3);
        path.cubicTo(13, 5, 14, 8, 13.5, 11);
        path.cubicTo(15, 10.5, 16, 9, 16, 7.5);
        path.cubicTo(18.5, 10, 19.5, 13, 19, 15.5);
        // Ends on the starting point (12, 21.5), so the outline is closed without closeSubpath().
        path.cubicTo(18.5, 19, 15.5, 21.5, 12, 21.5);
        p.drawPath(path);
        break;
    }
    case LineIcon::At: {
        p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
        QPainterPath path;
        path.moveTo(15.6, 8.5);
        path.lineTo(15.6, 13.5);
        path.cubicTo(15.6, 16.5, 20.5, 16.5, 20.5, 12);
        // arcTo() takes plain degrees, unlike drawArc(). Angle 0 of this circle is (20.5, 12),
        // where the curve before it ends, so no joining line appears; the 300 degrees run over the
        // top and leave a gap at the lower right.
        path.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 300);
        p.drawPath(path);
        break;
    }
    case LineIcon::Reply: {
        QPainterPath path;
        path.moveTo(20.5, 19);
        path.cubicTo(20.5, 12.5, 16, 9.5, 9.5, 9.5);
        path.lineTo(4, 9.5);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(8.5, 4.5), QPointF(3.5, 9.5), QPointF(8.5, 14.5)}));
        break;
    }
    case LineIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case LineIcon::Pin: {
        // A push pin leaning right: head, collar, needle.
        p.setBrush(p.pen().color());
        QPainterPath head;
        head.moveTo(13, 3);
        head.lineTo(21, 11);
        head.lineTo(18.5, 12);
        head.lineTo(14.5, 16);
        head.lineTo(8, 9.5);
        head.lineTo(12, 5.5);
        head.closeSubpath();
        p.drawPath(head);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(6.5, 8), QPointF(16, 17.5));
        p.drawLine(QPointF(10.5, 13.5), QPointF(4, 20));
        break;
    }
    case LineIcon::AlignTop:
        p.drawLine(QPointF(5, 4), QPointF(19, 4));
        p.drawLine(QPointF(12, 8), QPointF(12, 21));
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(12, 8), QPointF(16.5, 12.5)}));
        break;
    case LineIcon::BellOff:
        bell(p);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case LineIcon::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(14.5, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    case LineIcon::Campaign: {
        // A loudspeaker with sound lines.
        QPainterPath horn;
        horn.moveTo(3, 9);
        horn.lineTo(7, 9);
        horn.lineTo(14, 4.5);
        horn.lineTo(14, 19.5);
        horn.lineTo(7, 15);
        horn.lineTo(3, 15);
        horn.closeSubpath();
        p.setBrush(p.pen().color());
        p.drawPath(horn);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(7, 15), QPointF(8.5, 20));
        p.drawLine(QPointF(17.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(17, 8), QPointF(20, 6));
        p.drawLine(QPointF(17, 16), QPointF(20, 18));
        break;
    }
    case LineIcon::Block:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The ends lie on the circle: 12 - 9 * 0.707 is about 5.6.
        p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
        break;
    case LineIcon::Info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.setBrush(p.pen().color());
        p.drawEllipse(QPointF(12, 7.5), 0.9, 0.9);
        p.setBrush(Qt::NoBrush);
        break;
    case LineIcon::LockOpen:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // The shackle's arc ends at (16, 7) and (8, 7). The right leg goes down to the body at y
        // 11 while the left one stops at 8, and that gap of 3 shows the lock open.
        p.drawArc(QRectF(8, 3, 8, 8), 0, 180 * 16);
        p.drawLine(QPointF(16, 7), QPointF(16, 11));
        p.drawLine(QPointF(8, 7), QPointF(8, 8));
        p.drawLine(QPointF(12, 15), QPointF(12, 17));
        break;
    case LineIcon::EditNote:
        p.drawLine(QPointF(4, 6), QPointF(14, 6));
        p.drawLine(QPointF(4, 10.5), QPointF(11, 10.5));
        p.drawLine(QPointF(4, 15), QPointF(8, 15));
        p.drawPolygon(QPolygonF({QPointF(18, 8.5), QPointF(21, 11.5), QPointF(13.5, 19), QPointF(10.5, 19.5),
                                 QPointF(11, 16.5)}));
        break;
    default:
        drawMessageLineIcon(p, icon);
        break;
    }
}

} // namespace

QPixmap paintLineIcon(int size, const QColor &color, const std::function<void(QPainter &)> &draw)
{
    // Without an application object the ratio is 1. At size 20 and ratio 1.5 the pixmap holds 30 x
    // 30 pixels but still measures 20 in logical units, which are what the painter works in.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is scaled as well: 1.8 grid units are 1.8 logical pixels at size 24 and 3.6 at size
    // 48.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Called once, before this function returns, so a callback may hold references to the caller's
    // locals; an empty one would throw.
    draw(p);
    return pm;
}

QPixmap lineIcon(LineIcon icon, int size, const QColor &color)
{
    return paintLineIcon(size, color, [icon](QPainter &p) { drawLineIcon(p, icon); });
}
