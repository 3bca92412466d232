/*
 * Paints text on one line, elided afresh to the current contents width, and reports a zero minimum
 * width so that layouts can shrink it.
 */
#include "widgets/elided_label.h"

#include "utils/shown_text.h"

#include <QPainter>

void ElidedLabel::setTextWidthWanted(bool on)
{
    m_textWidth = on;
    // Layouts cache size hints, so they must be told that sizeHint() changed.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize ElidedLabel::sizeHint() const
{
    int w = 0;
    if (m_textWidth) {
        const QMargins m = contentsMargins();
        // Margins are added because paintEvent() elides to contentsRect(), which excludes them.
        w = fontMetrics().horizontalAdvance(showntext::bounded(text(), showntext::kLine)) + m.left() + m.right() + 1;
    }
    return {w, QLabel::sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect room = contentsRect();
    p.drawText(room, int(alignment()), showntext::elided(fontMetrics(), text(), Qt::ElideRight, room.width()));
}
