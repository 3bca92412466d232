#pragma once
#include <QObject>
#include <QPointer>

class QWidget;

// The moment a start is judged by: the first frame a top-level window has painted. Logs
// "[INIT] 首帧已显示" with the monotonic clock and the resident memory of that moment (what
// bench/startup_bench reads) and emits shown() once the frame is out. Only Qt Widgets here:
// the benchmark's empty window uses it too.
class FirstFrame : public QObject
{
    Q_OBJECT
public:
    // Watches `window` (a top-level widget, not yet painted); the watcher is its child.
    static FirstFrame *watch(QWidget *window);

    bool isShown() const { return m_shown; }
    // When the frame was painted, in ms of CLOCK_MONOTONIC (0 before).
    double paintedAtMs() const { return m_paintedAtMs; }

    // Logs "[INIT] 首页已显示" with the monotonic clock when `page` (the first page mounted
    // in the window) paints for the first time: the other figure of a start.
    static void notePage(QWidget *page);

    static double monotonicMs();
    // Resident memory of this process in MB (-1 when unknown).
    static double residentMb();

signals:
    void shown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FirstFrame(QWidget *window);

    QPointer<QWidget> m_window;
    double m_paintedAtMs = 0;
    double m_residentMb = -1;
    bool m_shown = false;
};
