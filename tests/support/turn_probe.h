#pragma once
// The UI thread's longest turn while a probe lives: a timer that fires on every pass of
// the event loop. Two measures, neither of them wall time (a loaded machine preempting the
// thread is no stall of ours):
// - CPU time: work done in one turn;
// - time blocked: off the CPU without waiting for it (the kernel's run and run-queue times
//   taken from the wall time), that is waiting on something (a socket, a lock, a disk)
//   inside a turn. With the timer due at once, the event loop itself never sleeps.
// Both are given in the time of a plain build: under a sanitizer, what was measured divided
// by its slowdown (build_speed.h), so that the tests' bounds hold for either build.
#include "build_speed.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace testsupport {

// The bound on a turn blocked where the test holds another program silent (a stopped
// clipboard owner, drag source or bus). Waiting on it would block for that program's own
// limit, seconds; a loaded machine alone blocks a turn for tens of milliseconds (a lock
// whose holder was preempted, code paged in from a busy disk).
constexpr double kNoOutsideWaitMs = 250;

class TurnProbe : public QObject
{
public:
    TurnProbe()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const Sample now = sample();
            m_longestCpuNs = std::max(m_longestCpuNs, now.cpuNs - m_last.cpuNs);
            if (now.scheduled && m_last.scheduled) {
                const qint64 off = (now.wallNs - m_last.wallNs) - (now.runNs - m_last.runNs) - (now.queuedNs - m_last.queuedNs);
                m_longestBlockedNs = std::max(m_longestBlockedNs, off);
            }
            m_last = now;
        });
        m_last = sample();
        m_timer.start();
    }
    double longestMs() const { return double(m_longestCpuNs) / 1e6 / slowdown(); }
    // 0 where the kernel keeps no scheduler figures.
    double longestBlockedMs() const { return double(m_longestBlockedNs) / 1e6 / slowdown(); }

private:
    struct Sample {
        qint64 cpuNs = 0;
        qint64 wallNs = 0;
        qint64 runNs = 0;
        qint64 queuedNs = 0;
        bool scheduled = false;
    };
    static qint64 ns(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    static Sample sample()
    {
        Sample s;
        s.cpuNs = ns(CLOCK_THREAD_CPUTIME_ID);
        s.wallNs = ns(CLOCK_MONOTONIC);
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
            if (fields.size() >= 2) {
                s.runNs = fields[0].toLongLong();
                s.queuedNs = fields[1].toLongLong();
                s.scheduled = true;
            }
        }
        return s;
    }
    QTimer m_timer;
    Sample m_last;
    qint64 m_longestCpuNs = 0;
    qint64 m_longestBlockedNs = 0;
};

} // namespace testsupport
