#include "features/chat/chat_icons.h"

#include "widgets/pc/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void drawChatIcon(QPainter &p, ChatIcon icon, const QColor &color)
{
    switch (icon) {
    case ChatIcon::Play:
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
        break;
    case ChatIcon::ChevronDown:
        p.drawPolyline(QPolygonF({QPointF(5.5, 9), QPointF(12, 15.5), QPointF(18.5, 9)}));
        break;
    case ChatIcon::MoreHoriz:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (const double x : {5.0, 12.0, 19.0})
            p.drawEllipse(QPointF(x, 12), 1.9, 1.9);
        break;
    case ChatIcon::SelectAll:
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
        p.drawPolyline(QPolygonF({QPointF(10.5, 10), QPointF(13, 12.5), QPointF(17.5, 7.5)}));
        break;
    case ChatIcon::ErrorMark:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 17.5));
        break;
    case ChatIcon::Forward: {
        QPainterPath path;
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
    }
}

} // namespace

QPixmap chatIcon(ChatIcon icon, int size, const QColor &color)
{
    return paintLineIcon(size, color, [icon, color](QPainter &p) { drawChatIcon(p, icon, color); });
}
