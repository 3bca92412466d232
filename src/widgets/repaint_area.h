#pragma once

#include <QPainter>
#include <QRect>

// What a paint call is repainting, for skipping the parts of an item outside it: a small
// repaint (an animated sticker's next frame) need not shape the text around it again.
// A few pixels of slack for what is drawn a little outside its box (antialiased edges).
class RepaintArea
{
public:
    // `origin`: where the item's own coordinates start on the painter.
    RepaintArea(const QPainter &p, QPoint origin)
        : m_clip(p.hasClipping() ? p.clipBoundingRect().toAlignedRect() : QRect())
        , m_origin(origin)
    {
    }
    // Whether the part at `r` (item coordinates) is to be painted.
    bool shows(const QRect &r) const
    {
        return m_clip.isNull() || r.translated(m_origin).adjusted(-4, -4, 4, 4).intersects(m_clip);
    }

private:
    QRect m_clip;
    QPoint m_origin;
};
