/*
 * Keeps a start colour, an end colour and a start time for each row, from which shown() works out
 * the present colour by the clock. setTargets() rebuilds the table and starts the timer if a
 * colour changed; the timer only repaints.
 */
#include "widgets/row_tints.h"

#include <QEasingCurve>
#include <QWidget>
#include <algorithm>

RowTints::RowTints(QWidget *surface, int durationMs) : QObject(surface), m_surface(surface), m_durationMs(durationMs)
{
    m_clock.start();
    m_tick.setInterval(16);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        if (m_surface)
            m_surface->update();
        // Checked after update(), so the last repaint shows the final colours.
        if (m_clock.elapsed() > m_end)
            m_tick.stop();
    });
}

void RowTints::setTargets(const QHash<qint64, QColor> &targets)
{
    const qint64 now = m_clock.elapsed();
    QHash<qint64, Tint> next;
    next.reserve(targets.size());
    bool moving = false;
    for (auto t = targets.cbegin(); t != targets.cend(); ++t) {
        auto it = m_tints.constFind(t.key());
        if (it == m_tints.constEnd()) {
            // A new row has its colour at once, without easing.
            next.insert(t.key(), Tint{t.value(), t.value(), 0});
        } else if (it->to != t.value()) {
            // shown() reads the old table here, so m_tints may be replaced only after the loop. A
            // change halfway goes on from the colour on screen.
            next.insert(t.key(), Tint{shown(t.key(), it->to), t.value(), now});
            moving = true;
        } else {
            // Keeps the start time, so a running change is not started over.
            next.insert(t.key(), *it);
        }
    }
    m_tints = std::move(next);
    if (moving) {
        m_end = now + m_durationMs;
        if (!m_tick.isActive())
            m_tick.start();
    }
}

QColor RowTints::shown(qint64 id, const QColor &target) const
{
    auto it = m_tints.constFind(id);
    if (it == m_tints.constEnd())
        return target;
    // With a duration of 200 ms, 50 ms in gives t = 0.25, which the curve lifts to about 0.58. A
    // duration of 0 or less ends at once.
    const qreal t = m_durationMs <= 0 ? 1.0 : std::clamp(qreal(m_clock.elapsed() - it->startMs) / m_durationMs, 0.0, 1.0);
    if (t >= 1.0)
        return it->to;
    const qreal k = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    auto mix = [k](int a, int b) { return int(a + (b - a) * k); };
    return QColor(mix(it->from.red(), it->to.red()), mix(it->from.green(), it->to.green()),
                  mix(it->from.blue(), it->to.blue()), mix(it->from.alpha(), it->to.alpha()));
}
