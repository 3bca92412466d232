#pragma once
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Background colours of painted rows (hover, selection) that ease to a new colour over a
// fixed time with an ease-out curve, repainting `surface` while any change runs.
class RowTints : public QObject
{
    Q_OBJECT
public:
    RowTints(QWidget *surface, int durationMs);

    // The colour each row heads to, by row id; a row whose colour moved starts easing from
    // what it shows now. Rows left out are forgotten.
    void setTargets(const QHash<qint64, QColor> &targets);
    // What the row shows now; `target` for a row not known.
    QColor shown(qint64 id, const QColor &target) const;
    bool isRunning() const { return m_tick.isActive(); }

private:
    struct Tint
    {
        QColor from;
        QColor to;
        qint64 startMs = 0;
    };

    QPointer<QWidget> m_surface;
    int m_durationMs;
    QHash<qint64, Tint> m_tints;
    QElapsedTimer m_clock;
    qint64 m_end = 0;
    QTimer m_tick;
};
