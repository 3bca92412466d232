#pragma once
// The UI thread's longest turn while a probe lives: a timer that fires on every pass of
// the event loop. Two measures, neither of them wall time (a loaded machine preempting the
// thread is no stall of ours):
// - CPU time: work done in one turn;
// - time blocked: off the CPU without waiting for it (the kernel's run and run-queue times
//   taken from the wall time), that is waiting on something (a socket, a lock, a disk)
//   inside a turn. With the timer due at once, the event loop itself never sleeps.
// A virtual machine whose host keeps no account of the time it gave to other guests counts
// that time as the thread's CPU time: on a loaded host a turn now and then reads a tenth of
// a second in which the thread ran nothing (no profiler sample in it).
// Both are given in the time of a plain build: under a sanitizer, what was measured divided
// by its slowdown (build_speed.h), so that the tests' bounds hold for either build.
#include "build_speed.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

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
        // Opened once and read again from its start at each sample: a lookup and an open of
        // the file at every pass were a cost of the probe's own.
        m_statFd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const Sample now = sample();
            // From the end of the probe's last look to the start of this one: its own
            // reading is no part of a turn.
            m_longestCpuNs = std::max(m_longestCpuNs, now.cpuNs - m_last.doneCpuNs);
            if (now.scheduled && m_last.scheduled) {
                const qint64 off = (now.wallNs - m_last.wallNs) - (now.runNs - m_last.runNs) - (now.queuedNs - m_last.queuedNs);
                m_longestBlockedNs = std::max(m_longestBlockedNs, off);
            }
            m_last = now;
        });
        m_last = sample();
        m_timer.start();
    }
    ~TurnProbe() override
    {
        if (m_statFd >= 0)
            ::close(m_statFd);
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
        qint64 doneCpuNs = 0; // once the sample is taken
    };
    static qint64 ns(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    Sample sample() const
    {
        Sample s;
        s.cpuNs = ns(CLOCK_THREAD_CPUTIME_ID);
        s.wallNs = ns(CLOCK_MONOTONIC);
        char text[128];
        const ssize_t got = m_statFd >= 0 ? ::pread(m_statFd, text, sizeof text - 1, 0) : -1;
        if (got > 0) {
            text[got] = 0;
            char *rest = nullptr;
            s.runNs = std::strtoll(text, &rest, 10);
            s.queuedNs = std::strtoll(rest, nullptr, 10);
            s.scheduled = true;
        }
        s.doneCpuNs = ns(CLOCK_THREAD_CPUTIME_ID);
        return s;
    }
    int m_statFd = -1;
    QTimer m_timer;
    Sample m_last;
    qint64 m_longestCpuNs = 0;
    qint64 m_longestBlockedNs = 0;
};

} // namespace testsupport
