#pragma once
// Background colours of painted list rows that change over 120 ms with an ease-out curve:
// each row names the colour it should have, and the shown colour follows it. The owner
// repaints through `repaint` while a change runs.
#include <QColor>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <functional>

template <class Key>
class RowTints
{
public:
    explicit RowTints(std::function<void()> repaint, int durationMs = 120) : m_ms(durationMs)
    {
        m_clock.start();
        m_tick.setInterval(16);
        QObject::connect(&m_tick, &QTimer::timeout, [this, repaint = std::move(repaint)] {
            repaint();
            if (m_clock.elapsed() > m_end)
                m_tick.stop();
        });
    }

    // The colour `key` should move to; a change starts from the colour shown now.
    void setTarget(const Key &key, const QColor &target)
    {
        auto it = m_tints.find(key);
        if (it == m_tints.end()) {
            m_tints.insert(key, Tint{target, target, 0});
            return;
        }
        if (it->to == target)
            return;
        const qint64 now = m_clock.elapsed();
        *it = Tint{shown(key), target, now};
        m_end = now + m_ms;
        if (!m_tick.isActive())
            m_tick.start();
    }
    QColor target(const Key &key, const QColor &fallback = Qt::white) const
    {
        const auto it = m_tints.constFind(key);
        return it == m_tints.cend() ? fallback : it->to;
    }
    QColor shown(const Key &key, const QColor &fallback = Qt::white) const
    {
        const auto it = m_tints.constFind(key);
        if (it == m_tints.cend())
            return fallback;
        const qreal t = std::clamp(qreal(m_clock.elapsed() - it->startMs) / m_ms, 0.0, 1.0);
        if (t >= 1.0)
            return it->to;
        const qreal k = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        const auto mix = [k](int a, int b) { return int(a + (b - a) * k); };
        return QColor(mix(it->from.red(), it->to.red()), mix(it->from.green(), it->to.green()),
                      mix(it->from.blue(), it->to.blue()), mix(it->from.alpha(), it->to.alpha()));
    }
    // Forgets rows that are gone.
    void retain(const std::function<bool(const Key &)> &keep)
    {
        for (auto it = m_tints.begin(); it != m_tints.end();)
            it = keep(it.key()) ? std::next(it) : m_tints.erase(it);
    }

private:
    struct Tint
    {
        QColor from;
        QColor to;
        qint64 startMs = 0;
    };
    QHash<Key, Tint> m_tints;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_end = 0;
    int m_ms;
};
