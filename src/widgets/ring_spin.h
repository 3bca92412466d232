#pragma once
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QWidget;

// Turns the loading rings a painted view shows: whatever paints a ring calls keep(), and a
// full repaint that paints none lets the clock stop, so nothing ticks while no ring is on
// screen.
class RingSpin : public QObject
{
public:
    static constexpr int TickMs = 30;
    static constexpr int StepDeg = 12;

    explicit RingSpin(QWidget *view);

    // Where the rings stand now, in degrees.
    int angle() const { return m_angle; }
    // A ring was painted: keep turning.
    void keep();
    // Call at the start of the view's paint with the rectangle being painted.
    void beginPaint(const QRect &painted);

private:
    QPointer<QWidget> m_view;
    QTimer m_timer;
    int m_angle = 0;
    bool m_on = false;
};
