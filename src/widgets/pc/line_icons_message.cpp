// Icons of the message menu and the media bubbles, drawn on the 24 x 24 grid of
// line_icons.cpp with the pen it set.
#include "widgets/pc/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A sheet with a folded corner; `mark` draws what the document holds.
void document(QPainter &p)
{
    // The outline is 13 wide and 18 high, with the top right corner cut off from (14, 3) to (19,
    // 8). The polyline after it adds the fold inside that cut, starting and ending on the same two
    // points, so all three places must move together.
    QPainterPath sheet;
    sheet.moveTo(6, 3);
    sheet.lineTo(14, 3);
    sheet.lineTo(19, 8);
    sheet.lineTo(19, 21);
    sheet.lineTo(6, 21);
    sheet.closeSubpath();
    p.drawPath(sheet);
    p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
}

// Radius 9 around (12, 12) covers 3 to 21. The 1.8 pen adds 0.9 on each side, so the ring ends at
// 21.9 and is not cut at the edge of the grid.
void circle(QPainter &p) { p.drawEllipse(QPointF(12, 12), 9, 9); }

// Fills with the pen's own colour so solid parts match the lines. The pen still strokes the edge,
// which makes the shape 0.9 larger all round. Without the save and restore the brush would stay
// set and fill each closed shape drawn afterwards.
void filled(QPainter &p, const QPainterPath &path)
{
    p.save();
    p.setBrush(p.pen().color());
    p.drawPath(path);
    p.restore();
}

} // namespace

// Draws in grid units and sets neither pen nor scale, so the caller must have prepared both. The
// brush must be empty on entry, or the rectangles, circles and polygons below would come out
// solid.
void drawMessageLineIcon(QPainter &p, LineIcon icon)
{
    switch (icon) {
    case LineIcon::Copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        // The rear sheet is left open and stops at x = 5.5, short of the front sheet's left edge
        // at 8, so no line of it runs through the front one.
        p.drawPolyline(QPolygonF({QPointF(16, 5), QPointF(16, 3.5), QPointF(4, 3.5), QPointF(4, 17), QPointF(5.5, 17)}));
        break;
    case LineIcon::Forward: {
        QPainterPath path;
        path.moveTo(4, 19);
        path.cubicTo(5, 12, 9, 9.5, 15, 9.5);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(15.5, 9.5), QPointF(11, 14)}));
        p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(19.5, 9.5), QPointF(15, 14)}));
        break;
    }
    case LineIcon::Save:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        // Both inner boxes share an edge with the body: the upper starts at its top, y = 4, and
        // the lower ends at 13 + 7 = 20, its bottom.
        p.drawRect(QRectF(8, 4, 8, 5));
        p.drawRect(QRectF(7.5, 13, 9, 7));
        break;
    case LineIcon::FolderOpen:
        // The back of the folder stays open because the front flap closes it: the line starts at
        // the flap's corner (4, 18) and ends on the flap's top edge at y = 10.5.
        p.drawPolyline(QPolygonF({QPointF(4, 18), QPointF(4, 6), QPointF(9, 6), QPointF(11, 8), QPointF(18, 8),
                                  QPointF(18, 10.5)}));
        p.drawPolygon(QPolygonF({QPointF(4, 18), QPointF(7, 10.5), QPointF(21, 10.5), QPointF(18, 18)}));
        break;
    case LineIcon::Checklist:
        for (int i = 0; i < 3; ++i) {
            // Rows lie at y = 6, 12 and 18. In the second the tick runs through (3.5, 12), (5,
            // 13.5) and (8, 10.5), and its line is level with the row.
            const qreal y = 6 + i * 6;
            p.drawPolyline(QPolygonF({QPointF(3.5, y), QPointF(5, y + 1.5), QPointF(8, y - 1.5)}));
            p.drawLine(QPointF(11, y), QPointF(20.5, y));
        }
        break;
    case LineIcon::Undo: {
        QPainterPath path;
        path.moveTo(5, 9);
        path.lineTo(15, 9);
        // With both control points at x = 22 the curve only reaches 15 * 0.25 + 22 * 0.75 = 20.25,
        // so the bend stays well inside the grid.
        path.cubicTo(22, 9, 22, 19, 15, 19);
        path.lineTo(9, 19);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(5, 9), QPointF(9, 13)}));
        break;
    }
    case LineIcon::PlayCircle: {
        circle(p);
        QPainterPath tri;
        // The corners' mean x is (10 + 10 + 16) / 3 = 12, which balances the triangle on the
        // circle's centre, although its bounding box sits one unit to the right.
        tri.moveTo(10, 8);
        tri.lineTo(16, 12);
        tri.lineTo(10, 16);
        tri.closeSubpath();
        filled(p, tri);
        break;
    }
    case LineIcon::PauseCircle:
        circle(p);
        p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
        p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
        break;
    case LineIcon::BrokenImage:
        // The frame is drawn as two open halves, with gaps from 11 to 16 at the top and 9 to 14 at
        // the bottom. The zigzag crack starts and ends inside these gaps.
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(9, 20)}));
        p.drawPolyline(QPolygonF({QPointF(14, 20), QPointF(20, 20), QPointF(20, 4), QPointF(16, 4)}));
        p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(11, 9), QPointF(14, 13), QPointF(11, 20)}));
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(8, 13), QPointF(10, 15)}));
        break;
    case LineIcon::Lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the upper half of the ellipse. It ends at mid-height, y = 9, and the two short
        // lines carry it down to the body at 11.
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 11));
        p.drawLine(QPointF(16, 9), QPointF(16, 11));
        p.drawLine(QPointF(12, 14.5), QPointF(12, 17.5));
        break;
    case LineIcon::DocPdf:
        document(p);
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 15), QPointF(16, 15));
        p.drawLine(QPointF(9, 18), QPointF(13, 18));
        // The dot sits in the free space above the text lines and left of the fold, which begins
        // at x = 14.
        p.drawEllipse(QPointF(9.5, 7.5), 1.2, 1.2);
        break;
    case LineIcon::DocText:
        document(p);
        for (qreal y : {11.0, 14.0, 17.0})
            p.drawLine(QPointF(9, y), QPointF(16, y));
        break;
    case LineIcon::DocTable:
        p.drawRoundedRect(QRectF(4, 5, 16, 14), 1.5, 1.5);
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(4, 14.5), QPointF(20, 14.5));
        p.drawLine(QPointF(10, 5), QPointF(10, 19));
        break;
    case LineIcon::DocSlides: {
        p.drawRoundedRect(QRectF(3.5, 4, 17, 12), 1.5, 1.5);
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(8.5, 20.5), QPointF(15.5, 20.5));
        QPainterPath tri;
        // The triangle is centred on the screen's middle height, y = 4 + 12 / 2 = 10.
        tri.moveTo(10.5, 7.5);
        tri.lineTo(14.5, 10);
        tri.lineTo(10.5, 12.5);
        tri.closeSubpath();
        filled(p, tri);
        break;
    }
    case LineIcon::DocImage:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawEllipse(QPointF(9, 9), 1.6, 1.6);
        // The ridge starts and ends half a unit inside the frame's sides at 4 and 20, so its round
        // pen ends merge with them and do not stick out.
        p.drawPolyline(QPolygonF({QPointF(4.5, 18), QPointF(10, 13), QPointF(13, 16), QPointF(16, 12.5), QPointF(19.5, 16)}));
        break;
    case LineIcon::DocFilm:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 1.5, 1.5);
        p.drawLine(QPointF(8, 4), QPointF(8, 20));
        p.drawLine(QPointF(16, 4), QPointF(16, 20));
        // Three cuts at 8, 12 and 16 split each 16-high side strip into four square holes of 4 x
        // 4.
        for (qreal y : {8.0, 12.0, 16.0}) {
            p.drawLine(QPointF(4, y), QPointF(8, y));
            p.drawLine(QPointF(16, y), QPointF(20, y));
        }
        break;
    case LineIcon::DocArchive:
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        for (qreal y : {5.5, 8.5, 11.5})
            p.drawLine(QPointF(11, y), QPointF(13, y));
        p.drawRoundedRect(QRectF(10, 14, 4, 4), 1, 1);
        break;
    case LineIcon::DocGeneric:
        document(p);
        break;
    case LineIcon::SoundWave:
        // The bars are 4, 10, 16, 10 and 4 high, each centred on y = 12.
        p.drawLine(QPointF(4, 10), QPointF(4, 14));
        p.drawLine(QPointF(8, 7), QPointF(8, 17));
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(16, 7), QPointF(16, 17));
        p.drawLine(QPointF(20, 10), QPointF(20, 14));
        break;
    case LineIcon::VideoCam:
        p.drawRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(16, 10.5), QPointF(21, 7.5), QPointF(21, 16.5), QPointF(16, 13.5)}));
        break;
    case LineIcon::Downloading:
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    case LineIcon::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
        break;
    // Icons not named above leave the canvas untouched. A new enum value without a case here or in
    // another drawing function therefore shows up as an empty icon, not as an error.
    default:
        break;
    }
}
