/*
 * Drives and paints a hover fade: the animation writes its value into HoverFade and repaints the
 * owner, whose painting passes that value to paintStickerHoverBox.
 */
#include "features_desktop/chat/sticker_hover.h"

#include "widgets/colour_mix.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace {
const QColor kEdge(0x3B, 0x82, 0xF6);
const QColor kHoverFill(0xEA, 0xF2, 0xFF);
} // namespace

HoverFade::HoverFade(QWidget *owner) : QObject(owner), m_owner(owner), m_anim(new QVariantAnimation(this))
{
    m_anim->setDuration(Ms);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toReal();
        m_owner->update();
    });
}

void HoverFade::setHovered(bool on)
{
    // Starts from the current value, so a reversal does not jump: leaving at 0.4 runs from 0.4 to
    // 0.
    m_anim->stop();
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(on ? 1.0 : 0.0);
    m_anim->start();
}

void paintStickerHoverBox(QPainter &p, const QRectF &box, qreal radius, const QColor &idle, qreal hover)
{
    QColor edge = kEdge;
    edge.setAlphaF(hover);
    p.setPen(QPen(edge, 1));
    p.setBrush(mixColour(idle, kHoverFill, hover));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
