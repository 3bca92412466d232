/*
 * Holds the strokes of each mobile icon and turns them into a pixmap of the asked size and colour.
 * mobileIcon passes paintLineIcon a closure that calls drawMobileIcon, which picks the shape by
 * its enum value. Cases that set no pen or brush use those the painter arrives with, so
 * paintLineIcon decides their line style. A case may leave its own pen and brush behind, since
 * each call draws a single icon.
 */
#include "widgets/mobile_icons.h"

#include "widgets/pc/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Draws the part of the padlock below the shackle; the top edge at y = 10.5 is where the caller's
// shackle has to end. The dot is filled with the pen's colour, and the brush is cleared afterwards
// so that shapes drawn later stay outlines.
void lockBody(QPainter &p)
{
    p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(12, 15.5), 1.3, 1.3);
    p.setBrush(Qt::NoBrush);
}

// The outline maps onto itself when turned by half around (12, 12). It is filled or hollow
// according to the brush the caller has set.
void bolt(QPainter &p)
{
    QPainterPath path;
    path.moveTo(13.5, 2.5);
    path.lineTo(6, 13.5);
    path.lineTo(11.5, 13.5);
    path.lineTo(10.5, 21.5);
    path.lineTo(18, 10.5);
    path.lineTo(12.5, 10.5);
    path.closeSubpath();
    p.drawPath(path);
}

void drawMobileIcon(QPainter &p, MobileIcon icon, const QColor &color)
{
    // There is no default case: an enum value without a case here leaves the pixmap without a
    // drawing, so a new icon needs both. In the arcs below, angles are in sixteenths of a degree,
    // counted anticlockwise from three o'clock, while y grows downwards.
    switch (icon) {
    case MobileIcon::Back:
        p.drawLine(QPointF(4.5, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
        break;
    case MobileIcon::BackIos:
        // This chevron brings its own pen, so its width of 2.2 does not follow the painter's.
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(15.5, 3.5), QPointF(7, 12), QPointF(15.5, 20.5)}));
        break;
    case MobileIcon::ChevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5.5), QPointF(15.5, 12), QPointF(9, 18.5)}));
        break;
    case MobileIcon::Lock:
        lockBody(p);
        // The upper half of an ellipse, from (16, 8.5) over the top to (8, 8.5). The two lines
        // below carry its ends down to the body at y = 10.5.
        p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 8.5), QPointF(16, 10.5));
        break;
    case MobileIcon::LockReset:
        // A padlock inside a turning arrow.
        p.drawRoundedRect(QRectF(8.5, 12, 7, 5.5), 1, 1);
        p.drawArc(QRectF(10, 9, 4, 6), 0, 180 * 16);
        // Starts at 150 degrees and runs 300 clockwise to 210, which leaves a gap of 60 degrees on
        // the left. The arrowhead drawn next points down into that gap.
        p.drawArc(QRectF(2.5, 2.5, 19, 19), 150 * 16, -300 * 16);
        p.drawPolyline(QPolygonF({QPointF(1.5, 8), QPointF(4, 10.5), QPointF(6.5, 8)}));
        break;
    case MobileIcon::Sms: {
        QPainterPath path;
        path.addRoundedRect(QRectF(3, 3.5, 18, 14), 2, 2);
        // moveTo starts a second subpath on the bubble's lower edge (3.5 + 14 = 17.5), so the tail
        // is not joined to the rectangle by a stray line.
        path.moveTo(7, 17.5);
        path.lineTo(4, 21);
        path.lineTo(4, 17.5);
        p.drawPath(path);
        p.drawLine(QPointF(7, 8.5), QPointF(17, 8.5));
        p.drawLine(QPointF(7, 12.5), QPointF(14, 12.5));
        break;
    }
    case MobileIcon::Mail:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(12, 12.5), QPointF(20.5, 6)}));
        break;
    case MobileIcon::Compass:
    case MobileIcon::CompassFilled: {
        const bool filled = icon == MobileIcon::CompassFilled;
        if (filled) {
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            // The needle needs a white pen as well as a white brush, or its outline would merge
            // with the coloured disc and make it look thinner.
            p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::white);
        } else {
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            p.setBrush(color);
        }
        p.drawPolygon(QPolygonF({QPointF(16, 8), QPointF(13.5, 13.5), QPointF(8, 16), QPointF(10.5, 10.5)}));
        // The pivot takes the colour the needle does not have: the icon's colour on a white
        // needle, white on a coloured one.
        p.setBrush(filled ? color : Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 12), 1.1, 1.1);
        break;
    }
    case MobileIcon::Scanner:
        // Four corner brackets and the scan line.
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
        p.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
        p.drawPolyline(QPolygonF({QPointF(3, 16), QPointF(3, 21), QPointF(8, 21)}));
        p.drawPolyline(QPolygonF({QPointF(16, 21), QPointF(21, 21), QPointF(21, 16)}));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case MobileIcon::FlashOn:
        // Only the brush separates this icon from the bolt of FlashOff, which stays hollow and
        // gets a slash.
        p.setBrush(color);
        bolt(p);
        break;
    case MobileIcon::FlashOff:
        bolt(p);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case MobileIcon::Computer:
        p.drawRoundedRect(QRectF(2.5, 4, 19, 12.5), 1.5, 1.5);
        p.drawLine(QPointF(12, 16.5), QPointF(12, 20));
        p.drawLine(QPointF(7.5, 20.5), QPointF(16.5, 20.5));
        break;
    case MobileIcon::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case MobileIcon::Eye:
    case MobileIcon::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point: from y = 12 towards 2.5 it
        // peaks at 7.25, and the lower lid mirrors that at 16.75. The iris, from 8.8 to 15.2, fits
        // between them.
        eye.quadTo(12, 2.5, 22, 12);
        eye.quadTo(12, 21.5, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
        if (icon == MobileIcon::EyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case MobileIcon::Shield: {
        QPainterPath path;
        path.moveTo(12, 2.5);
        path.lineTo(19.5, 5.5);
        path.lineTo(19.5, 11);
        // The two curves mirror each other about x = 12 and meet in the tip at (12, 21.5).
        path.cubicTo(19.5, 16, 16, 19.5, 12, 21.5);
        path.cubicTo(8, 19.5, 4.5, 16, 4.5, 11);
        path.lineTo(4.5, 5.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
        break;
    }
    case MobileIcon::Gear: {
        // Eight teeth around a ring.
        for (int i = 0; i < 8; ++i) {
            // Saving and restoring keeps the turns from adding up and leaves the rings below on
            // the plain grid. For i = 2 the turn is 90 degrees clockwise, and the tooth lies from
            // (19, 12) to (21.5, 12).
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -7), QPointF(0, -9.5));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    }
    case MobileIcon::Moments:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        for (int i = 0; i < 6; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 60);
            // One blade edge, repeated every 60 degrees. It runs from about 5.3 units off the
            // centre to about 9.7, where it meets the ring of radius 9.5.
            p.drawLine(QPointF(-4, -3.5), QPointF(3.5, -9));
            p.restore();
        }
        break;
    case MobileIcon::CloudUpload:
    case MobileIcon::CloudDownload: {
        QPainterPath cloud;
        cloud.moveTo(7, 18);
        cloud.cubicTo(3, 18, 2.5, 12.5, 6.5, 12);
        cloud.cubicTo(7, 6.5, 15, 5.5, 16.5, 10);
        cloud.cubicTo(21.5, 10, 22, 18, 17, 18);
        p.drawPath(cloud);
        // Both directions share this shaft; the head sits at its upper end for an upload and at
        // its lower end for a download.
        p.drawLine(QPointF(12, 12), QPointF(12, 21));
        if (icon == MobileIcon::CloudUpload)
            p.drawPolyline(QPolygonF({QPointF(9.5, 14.5), QPointF(12, 12), QPointF(14.5, 14.5)}));
        else
            p.drawPolyline(QPolygonF({QPointF(9.5, 18.5), QPointF(12, 21), QPointF(14.5, 18.5)}));
        break;
    }
    case MobileIcon::Document:
        p.drawPolygon(QPolygonF({QPointF(5.5, 2.5), QPointF(14, 2.5), QPointF(18.5, 7), QPointF(18.5, 21.5),
                                 QPointF(5.5, 21.5)}));
        p.drawLine(QPointF(8.5, 11), QPointF(15.5, 11));
        p.drawLine(QPointF(8.5, 14.5), QPointF(15.5, 14.5));
        p.drawLine(QPointF(8.5, 18), QPointF(13, 18));
        break;
    case MobileIcon::Trash:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(14.5, 6.5)}));
        // The can is left open at the top, where the lid line at y = 6.5 closes it.
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10.5), QPointF(10, 17));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 17));
        break;
    case MobileIcon::Camera: {
        QPainterPath body;
        body.moveTo(3, 8.5);
        // Each corner is a quarter of a 4 x 4 circle, so its radius is 2, and the sweep of -90
        // follows the outline clockwise. This one goes from (3, 8.5) to (5, 6.5). The points
        // between the corners must match the arcs' ends, because arcTo draws a line to its start.
        body.arcTo(QRectF(3, 6.5, 4, 4), 180, -90);
        body.lineTo(7.5, 6.5);
        body.lineTo(9.5, 4);
        body.lineTo(14.5, 4);
        body.lineTo(16.5, 6.5);
        body.lineTo(19, 6.5);
        body.arcTo(QRectF(17, 6.5, 4, 4), 90, -90);
        body.lineTo(21, 18);
        body.arcTo(QRectF(17, 16, 4, 4), 0, -90);
        body.lineTo(5, 20);
        body.arcTo(QRectF(3, 16, 4, 4), 270, -90);
        body.closeSubpath();
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 13), 3.8, 3.8);
        break;
    }
    case MobileIcon::Play:
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
        break;
    }
}

} // namespace

QPixmap mobileIcon(MobileIcon icon, int size, const QColor &color)
{
    return paintLineIcon(size, color, [icon, color](QPainter &p) { drawMobileIcon(p, icon, color); });
}
