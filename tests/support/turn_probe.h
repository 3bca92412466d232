#pragma once
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

// The UI thread's CPU time in its longest turn while it runs: a timer that fires on
// every pass of the event loop. CPU time, not wall time: a loaded machine preempting the
// thread does not count as a stall of ours.
class TurnProbe : public QObject
{
public:
    TurnProbe()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = cpuNs();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
        m_lastNs = cpuNs();
        m_timer.start();
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    static qint64 cpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};
