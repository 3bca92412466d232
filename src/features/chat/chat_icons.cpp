/*
 * Draws the chat icons from lines, curves and filled shapes and returns them as pixmaps.
 * chatIcon() hands paintLineIcon() a callback, which runs drawChatIcon() to pick the shape. The
 * coordinates are fixed, centred on (12, 12) and within 2 to 22, so fitting them to the requested
 * size is left to paintLineIcon(). Cases that set no pen or brush draw with those the painter
 * arrives with, and changes are not restored, since a call draws one icon.
 */
#include "features/chat/chat_icons.h"

#include "widgets/pc/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void drawChatIcon(QPainter &p, ChatIcon icon, const QColor &color)
{
    switch (icon) {
    case ChatIcon::Play:
        // The pen stays on, so the triangle is stroked as well as filled.
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
        break;
    case ChatIcon::ChevronDown:
        p.drawPolyline(QPolygonF({QPointF(5.5, 9), QPointF(12, 15.5), QPointF(18.5, 9)}));
        break;
    case ChatIcon::MoreHoriz:
        p.setBrush(color);
        // Without an outline the dots keep their radius of exactly 1.9.
        p.setPen(Qt::NoPen);
        for (const double x : {5.0, 12.0, 19.0})
            p.drawEllipse(QPointF(x, 12), 1.9, 1.9);
        break;
    case ChatIcon::SelectAll:
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        // The visible left and bottom edges of a second sheet, shifted 4 left and 4 down from the
        // first.
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
        p.drawPolyline(QPolygonF({QPointF(10.5, 10), QPointF(13, 12.5), QPointF(17.5, 7.5)}));
        break;
    case ChatIcon::ErrorMark:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The mark is white whatever the icon's colour. It needs a new pen because the disc was
        // drawn without one, and the round cap turns the single point below into a dot.
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 17.5));
        break;
    case ChatIcon::Forward: {
        QPainterPath path;
        // Starts at the arrow's tip, runs over the upper barb, along the curved tail and back to
        // the lower barb; closing the path draws the last edge to the tip.
        path.moveTo(20, 11);
        path.lineTo(13, 4.5);
        path.lineTo(13, 8);
        path.cubicTo(7, 8.5, 4, 13, 3.5, 19.5);
        path.cubicTo(6, 15.5, 9, 14, 13, 14);
        path.lineTo(13, 17.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case ChatIcon::Keyboard:
        p.drawRoundedRect(QRectF(2.5, 6, 19, 12.5), 2, 2);
        // Set only after the frame, which needs the pen. The keys start at x 5, 8.2, 11.4, 14.6
        // and 17.8, so the last ends at 19.4, inside the frame's right edge at 21.5.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 5; ++c)
                p.drawRect(QRectF(5 + c * 3.2, 8.6 + r * 3, 1.6, 1.6));
        p.drawRect(QRectF(8, 14.8, 8, 1.6));
        break;
    case ChatIcon::Collections:
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
        p.drawPolyline(QPolygonF({QPointF(9, 14), QPointF(12.5, 10), QPointF(15, 12.5), QPointF(16.5, 11), QPointF(19, 14)}));
        break;
    case ChatIcon::BrokenImage:
        p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(3, 3), QPointF(21, 3), QPointF(21, 10.5), QPointF(17, 13.5),
                                  QPointF(13, 10.5), QPointF(9, 13.5), QPointF(5, 10.5), QPointF(3, 12)}));
        // The lower piece repeats the jagged edge 4.5 further down, which leaves an even gap
        // between the two.
        p.drawPolyline(QPolygonF({QPointF(3, 16.5), QPointF(5, 15), QPointF(9, 18), QPointF(13, 15), QPointF(17, 18),
                                  QPointF(21, 15), QPointF(21, 21), QPointF(3, 21), QPointF(3, 16.5)}));
        break;
    case ChatIcon::Download:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 14.5));
        p.drawPolyline(QPolygonF({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
        p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16)}));
        break;
    case ChatIcon::Camera:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2.5, 2.5);
        // Both ends rest on y 7, the top edge of the body.
        p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(9.5, 4.5), QPointF(14.5, 4.5), QPointF(16, 7)}));
        p.drawEllipse(QPointF(12, 13.5), 3.6, 3.6);
        break;
    case ChatIcon::AddCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    case ChatIcon::CancelCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        // Each arm reaches 3.2 both ways from the centre, about 4.5 along the diagonal, which
        // matches the arms of AddCircle.
        p.drawLine(QPointF(8.8, 8.8), QPointF(15.2, 15.2));
        p.drawLine(QPointF(15.2, 8.8), QPointF(8.8, 15.2));
        break;
    }
}

} // namespace

QPixmap chatIcon(ChatIcon icon, int size, const QColor &color)
{
    // Captured by value, so the callback does not depend on the caller's colour staying alive.
    return paintLineIcon(size, color, [icon, color](QPainter &p) { drawChatIcon(p, icon, color); });
}
