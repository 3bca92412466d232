/*
 * Turns a shared angle by timer and repaints the view on each tick. beginPaint() clears m_on and
 * keep() sets it again, so a tick that finds it clear stops the timer.
 */
#include "widgets/ring_spin.h"

#include <QWidget>

RingSpin::RingSpin(QWidget *view) : QObject(view), m_view(view)
{
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_on || !m_view) {
            m_timer.stop();
            return;
        }
        m_angle = (m_angle + StepDeg) % 360;
        m_view->update();
    });
}

void RingSpin::keep()
{
    m_on = true;
    if (!m_timer.isActive())
        m_timer.start();
}

// A partial repaint may leave out the rings, so it proves nothing and m_on stays.
void RingSpin::beginPaint(const QRect &painted)
{
    // Rings still on screen set it again while they paint.
    if (m_view && painted == m_view->rect())
        m_on = false;
}
