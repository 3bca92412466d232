/*
 * Turns left-button presses into clicks and paints the background with at most one shade over it.
 * A press sets m_pressed, and dragging out or leaving clears it. A release is a click only if it
 * is still set, so dragging out and back in does not click.
 */
#include "widgets/pressable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

Pressable::Pressable(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void Pressable::setOnTap(std::function<void()> tap)
{
    m_tap = std::move(tap);
    setCursor(m_tap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void Pressable::setPressed(bool on)
{
    if (m_pressed != on) {
        m_pressed = on;
        update();
    }
}

void Pressable::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    if (m_background.alpha())
        p.fillPath(path, m_background);
    // The pressed shade needs a tap handler. Without one, a pressed surface can still get the
    // hover shade.
    if (m_pressed && m_tap)
        p.fillPath(path, m_pressedShade);
    else if (m_hover && m_hoverShade.alpha())
        p.fillPath(path, m_hoverShade);
}

void Pressable::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    setPressed(true);
    e->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressed && !rect().contains(e->position().toPoint()))
        setPressed(false); // dragged off: the press is cancelled
    QWidget::mouseMoveEvent(e);
}

void Pressable::mouseReleaseEvent(QMouseEvent *e)
{
    // Read first, because the next line clears the flag that decides whether this is a click.
    const bool wasPressed = m_pressed;
    setPressed(false);
    if (e->button() == Qt::LeftButton && wasPressed && rect().contains(e->position().toPoint())) {
        e->accept();
        // Listeners of clicked() run before the tap handler.
        emit clicked();
        if (m_tap)
            m_tap();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void Pressable::enterEvent(QEnterEvent *e)
{
    QWidget::enterEvent(e);
    m_hover = true;
    update();
}

void Pressable::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    m_hover = false;
    setPressed(false);
    update();
}
