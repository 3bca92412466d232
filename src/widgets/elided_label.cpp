#include "widgets/elided_label.h"

#include "utils/shown_text.h"

#include <QPainter>

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize ElidedLabel::sizeHint() const { return {0, QLabel::sizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect room = contentsRect();
    p.drawText(room, int(alignment()), showntext::elided(fontMetrics(), text(), Qt::ElideRight, room.width()));
}
