/*
 * Paints a round mark from one number, m_t, that runs from the ring at 0 to the checked disc at 1.
 * setSelected() moves it, at once or through an animation, and each change asks for a repaint. The
 * static paint() uses only its arguments, so a list can draw marks without a widget for each.
 */
#include "widgets/selection_mark.h"

#include "widgets/theme.h"

#include <QPainter>
#include <QVariantAnimation>

SelectionMark::SelectionMark(int size, QWidget *parent)
    : QWidget(parent), m_ring(QColor(0xBD, 0xBD, 0xBD))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SelectionMark::setRingColor(const QColor &c)
{
    m_ring = c;
    update();
}

void SelectionMark::setSelected(bool selected, bool animated)
{
    // An unchanged value is still let through during a fade, so that a call without animation can
    // cut the fade short.
    if (selected == m_selected && (!m_anim || m_anim->state() != QAbstractAnimation::Running))
        return;
    m_selected = selected;
    const qreal target = selected ? 1.0 : 0.0;
    if (!animated || !isVisible()) {
        // A fade left running would overwrite m_t at its next tick.
        if (m_anim)
            m_anim->stop();
        m_t = target;
        update();
        return;
    }
    if (!m_anim) {
        m_anim = new QVariantAnimation(this);
        m_anim->setDuration(kFadeMs);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_t = v.toReal();
            update();
        });
    }
    m_anim->stop();
    // Starts from the value on view: a fade reversed at 0.5 goes back from 0.5 without a jump.
    m_anim->setStartValue(m_t);
    m_anim->setEndValue(target);
    m_anim->start();
}

void SelectionMark::paint(QPainter &p, const QRectF &r, qreal t, const QColor &ring)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = r.adjusted(1, 1, -1, -1);
    if (t < 1) {
        p.setOpacity(1 - t);
        p.setPen(QPen(ring, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(inner);
    }
    if (t > 0) {
        p.setOpacity(t);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Theme::kGreen));
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        // The check is drawn on a 24-unit grid: at 48 px s is 2, the pen 4.4 px wide and the first
        // point at (13, 25).
        const qreal s = r.width() / 24.0;
        QPen pen(Qt::white, std::max(1.6, 2.2 * s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawPolyline(QPolygonF({r.topLeft() + QPointF(6.5 * s, 12.5 * s), r.topLeft() + QPointF(10.5 * s, 16.5 * s),
                                  r.topLeft() + QPointF(17.5 * s, 8.5 * s)}));
    }
    p.restore();
}

void SelectionMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_t, m_ring);
}
