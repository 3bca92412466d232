/*
 * Draws and animates a two-state switch that leaves its value to its owner. A left click only
 * emits toggled with the opposite value; nothing moves until setValue is called. setValue stores
 * the new value and runs the animation, whose ticks write m_pos, and paintEvent derives both knob
 * place and track colour from it.
 */
#include "widgets/toggle_switch.h"

#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

ToggleSwitch::ToggleSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent), m_value(value), m_pos(value ? 1.0 : 0.0), m_off(Theme::color(Theme::kSwitchOff)),
      m_anim(new QVariantAnimation(this))
{
    setFixedSize(44, 26);
    setCursor(Qt::PointingHandCursor);
    m_anim->setDuration(Theme::kSwitchAnimMs);
    m_anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pos = v.toReal();
        update();
    });
    if (onChanged)
        connect(this, &ToggleSwitch::toggled, this, std::move(onChanged));
}

void ToggleSwitch::setValue(bool on)
{
    if (on == m_value)
        return;
    m_value = on;
    m_anim->stop();
    // Starting from the drawn position rather than an end keeps the knob from jumping when the
    // value flips in mid-slide.
    m_anim->setStartValue(m_pos);
    m_anim->setEndValue(on ? 1.0 : 0.0);
    m_anim->start();
}

void ToggleSwitch::setDimmed(bool dimmed)
{
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

void ToggleSwitch::mousePressEvent(QMouseEvent *e) { e->accept(); }

void ToggleSwitch::mouseReleaseEvent(QMouseEvent *e)
{
    // Releasing outside the switch cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit toggled(!m_value);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dimmed)
        p.setOpacity(0.55);
    // Track: 2 px side margins, fully rounded; colour follows the knob.
    const QRectF track(2, 0, width() - 4, height());
    const QColor on = Theme::color(Theme::kSwitchOn);
    const QColor c = QColor::fromRgbF(m_off.redF() + (on.redF() - m_off.redF()) * m_pos,
                                      m_off.greenF() + (on.greenF() - m_off.greenF()) * m_pos,
                                      m_off.blueF() + (on.blueF() - m_off.blueF()) * m_pos);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    p.fillPath(path, c);
    const qreal d = 22;
    // The knob keeps 2 px from either track end: with a 40 px track starting at 2, x runs from 4
    // to 18 as m_pos goes from 0 to 1.
    const qreal x = track.left() + 2 + (track.width() - d - 4) * m_pos;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawEllipse(QRectF(x, (height() - d) / 2 + 0.8, d, d));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, (height() - d) / 2, d, d));
}
