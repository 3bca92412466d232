#pragma once
// The UI thread's longest turn while a probe lives: a timer that fires on every pass of
// the event loop. Two measures, neither of them wall time (a loaded machine preempting the
// thread is no stall of ours):
// - CPU time: work done in one turn;
// - time blocked: off the CPU without waiting for it (the kernel's run and run-queue times
//   taken from the wall time), that is waiting on something (a socket, a lock, a disk)
//   inside a turn. With the timer due at once, the event loop itself never sleeps.
// A virtual machine whose host keeps no account of the time it was stopped counts that time
// as the running thread's CPU time: on a loaded host the whole machine stops now and then
// for about a tenth of a second (the period of a CPU quota), and a turn would read that
// long with the thread running nothing (no profiler sample in it). Watcher threads that
// sleep 2 ms at a time see such a stop as a late wake-up they did not spend in the run
// queue; the part of a stop the UI thread cannot have spent off the CPU is taken out of
// the turn it fell in.
// The CPU time is given in the time of a plain build: under a sanitizer, what was measured
// divided by its slowdown (build_speed.h), so that the tests' bounds hold for either build.
// The time blocked is given as measured: a sanitizer slows the program's own work, not a
// sleep, a lock or a pipe.
#include "build_speed.h"

#include <QList>
#include <QString>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// The bound on a turn's time blocked (off the CPU without waiting for it: a sleep, a lock, a
// pipe, a file, another process) wherever a test bounds a turn. A window that waits freezes as
// surely as one that computes; a loaded machine alone blocks a turn for tens of milliseconds
// (a lock whose holder was preempted, code paged in from a busy disk), never for a tenth of a
// second.
constexpr double kBlockedBoundMs = 100;

// The bound on a turn blocked where the test holds another program silent (a stopped
// clipboard owner, drag source or bus). Waiting on it would block for that program's own
// limit, seconds; a loaded machine alone blocks a turn for tens of milliseconds (a lock
// whose holder was preempted, code paged in from a busy disk).
constexpr double kNoOutsideWaitMs = 250;

inline qint64 clockNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The calling thread's time on the CPU and in the run queue so far, from its
// "/proc/thread-self/schedstat" kept open as `fd`; not `known` where the kernel keeps none.
struct SchedTimes {
    qint64 runNs = 0;
    qint64 queuedNs = 0;
    bool known = false;
};
inline SchedTimes schedTimes(int fd)
{
    char text[128];
    const ssize_t got = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (got <= 0)
        return {};
    text[got] = 0;
    char *rest = nullptr;
    SchedTimes t;
    t.runNs = std::strtoll(text, &rest, 10);
    t.queuedNs = std::strtoll(rest, nullptr, 10);
    t.known = true;
    return t;
}

// Whether the kernel keeps scheduler figures for this thread (without them no time a turn
// was blocked can be told: it reads 0).
inline bool schedulerFiguresKept()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const bool known = schedTimes(fd).known;
    if (fd >= 0)
        ::close(fd);
    return known;
}

// Times (CLOCK_MONOTONIC, ns) at which the whole machine stood still while it lives. A
// watcher waiting in the run queue when the machine stops sees the stop as time queued, so
// several watch at once: on a loaded machine one of them is nearly always asleep, and its
// late wake-up tells.
class MachineStops
{
public:
    struct Stop {
        qint64 fromNs = 0;
        qint64 toNs = 0;
    };
    MachineStops()
    {
        for (std::atomic<qint64> &seen : m_seenUpTo)
            m_threads.emplace_back([this, &seen] { watch(seen); });
    }
    ~MachineStops()
    {
        m_done = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    // How much of [fromNs, toNs] the machine stood still (a stop seen by several watchers
    // counted once).
    qint64 within(qint64 fromNs, qint64 toNs) const
    {
        QList<Stop> parts;
        {
            const std::lock_guard lock(m_mutex);
            for (const Stop &s : m_stops)
                if (std::min(toNs, s.toNs) > std::max(fromNs, s.fromNs))
                    parts.append({std::max(fromNs, s.fromNs), std::min(toNs, s.toNs)});
        }
        std::sort(parts.begin(), parts.end(), [](const Stop &a, const Stop &b) { return a.fromNs < b.fromNs; });
        qint64 sum = 0, reached = fromNs;
        for (const Stop &p : parts) {
            sum += std::max<qint64>(0, p.toNs - std::max(p.fromNs, reached));
            reached = std::max(reached, p.toNs);
        }
        return sum;
    }
    // Waits (a few ms at most) until every watcher has looked past `ns`: a stop is recorded
    // when a watcher wakes up after it.
    void waitUntilSeen(qint64 ns) const
    {
        for (const std::atomic<qint64> &seen : m_seenUpTo)
            for (int i = 0; i < 50 && seen.load() < ns; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Of `cpuNs` spent over [fromNs, toNs], what the thread really ran: a stop there is
    // taken out but for what the thread may have spent blocked or queued (`offCpuNs`),
    // which is no part of its CPU time.
    qint64 cpuWithoutStops(qint64 fromNs, qint64 toNs, qint64 cpuNs, qint64 offCpuNs) const
    {
        waitUntilSeen(toNs);
        const qint64 stopped = std::max<qint64>(0, within(fromNs, toNs) - offCpuNs);
        return cpuNs - std::min(stopped, cpuNs);
    }
    // Of `blockedNs` over [fromNs, toNs], what the thread really waited: a stop the thread
    // spent off the CPU shows as blocked time too, but for what it spent in the run queue
    // (`queuedNs`).
    qint64 blockedWithoutStops(qint64 fromNs, qint64 toNs, qint64 blockedNs, qint64 queuedNs) const
    {
        waitUntilSeen(toNs);
        const qint64 stopped = std::max<qint64>(0, within(fromNs, toNs) - queuedNs);
        return blockedNs - std::min(stopped, blockedNs);
    }
    static qint64 now() { return clockNs(CLOCK_MONOTONIC); }

private:
    void watch(std::atomic<qint64> &seen)
    {
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        constexpr qint64 kSleepNs = 2'000'000;
        constexpr qint64 kStopNs = 20'000'000;
        qint64 before = now(), queuedBefore = schedTimes(fd).queuedNs;
        while (!m_done.load()) {
            const timespec pause{0, kSleepNs};
            ::nanosleep(&pause, nullptr);
            const qint64 after = now(), queuedAfter = schedTimes(fd).queuedNs;
            const qint64 late = (after - before) - kSleepNs - (queuedAfter - queuedBefore);
            if (late > kStopNs) {
                const std::lock_guard lock(m_mutex);
                m_stops.append({after - late, after});
            }
            before = after;
            queuedBefore = queuedAfter;
            seen.store(after);
        }
        if (fd >= 0)
            ::close(fd);
    }
    mutable std::mutex m_mutex;
    QList<Stop> m_stops;
    std::atomic<bool> m_done{false};
    std::array<std::atomic<qint64>, 4> m_seenUpTo{};
    std::vector<std::thread> m_threads; // last: started once the rest is there
};

// One set of watchers for the whole program.
inline const MachineStops &machineStops()
{
    static MachineStops stops;
    return stops;
}

// What one step of the UI thread cost, in ms of a plain build: its CPU time and the time it
// was blocked (neither running nor waiting for a CPU), a stop of the whole machine taken out
// of each as the turn probe does.
struct StepTimes {
    double cpuMs = 0;
    double blockedMs = 0;
};
inline StepTimes stepTimesOf(const std::function<void()> &step)
{
    const MachineStops &stops = machineStops(); // watching from here on
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const SchedTimes schedBefore = schedTimes(fd);
    const qint64 wallBefore = MachineStops::now(), cpuBefore = clockNs(CLOCK_THREAD_CPUTIME_ID);
    step();
    const qint64 cpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID) - cpuBefore, wallAfter = MachineStops::now();
    const SchedTimes schedAfter = schedTimes(fd);
    if (fd >= 0)
        ::close(fd);
    const qint64 wallNs = wallAfter - wallBefore;
    const bool known = schedBefore.known && schedAfter.known;
    const qint64 queuedNs = known ? schedAfter.queuedNs - schedBefore.queuedNs : 0;
    const qint64 offCpuNs = known ? wallNs - (schedAfter.runNs - schedBefore.runNs) : wallNs;
    // Shorter steps are never near a bound.
    const qint64 cpu = cpuNs > 10'000'000 ? stops.cpuWithoutStops(wallBefore, wallAfter, cpuNs, offCpuNs) : cpuNs;
    const qint64 blockedNs = known ? std::max<qint64>(0, offCpuNs - queuedNs) : 0;
    const qint64 blocked =
        blockedNs > 10'000'000 ? stops.blockedWithoutStops(wallBefore, wallAfter, blockedNs, queuedNs) : blockedNs;
    // The sanitizers slow the program's own work, not a sleep, a lock or a pipe: only the CPU
    // time is scaled.
    return {double(cpu) / 1e6 / slowdown(), double(blocked) / 1e6};
}

// The calling thread's CPU time for `step` (see stepTimesOf).
inline double cpuMsOf(const std::function<void()> &step)
{
    return stepTimesOf(step).cpuMs;
}

class TurnProbe : public QObject
{
public:
    TurnProbe()
    {
        machineStops(); // watching from here on
        // Opened once and read again from its start at each sample: a lookup and an open of
        // the file at every pass were a cost of the probe's own.
        m_statFd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const Sample now = sample();
            // From the end of the probe's last look to the start of this one: its own
            // reading is no part of a turn.
            const qint64 cpu = now.cpuNs - m_last.doneCpuNs;
            qint64 offCpu = now.wallNs - m_last.wallNs; // unknown: all of it
            qint64 queued = 0, blocked = 0;
            if (now.sched.known && m_last.sched.known) {
                const qint64 wall = now.wallNs - m_last.wallNs;
                const qint64 run = now.sched.runNs - m_last.sched.runNs;
                queued = now.sched.queuedNs - m_last.sched.queuedNs;
                offCpu = wall - run;
                blocked = std::max<qint64>(0, wall - run - queued);
            }
            // Kept to be judged when asked: the watcher may record a stop a little after
            // the turn it fell in was over.
            if (cpu > kLongNs || blocked > kLongNs)
                m_long.append({m_last.wallNs, now.wallNs, cpu, offCpu, blocked, queued});
            m_longestCpuNs = std::max(m_longestCpuNs, cpu > kLongNs ? 0 : cpu);
            m_longestBlockedNs = std::max(m_longestBlockedNs, blocked > kLongNs ? 0 : blocked);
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
    // The longest turn's CPU time.
    double longestMs() const
    {
        qint64 longest = m_longestCpuNs;
        for (const LongTurn &t : m_long)
            if (t.cpuNs > kLongNs)
                longest = std::max(longest, machineStops().cpuWithoutStops(t.fromNs, t.toNs, t.cpuNs, t.offCpuNs));
        return double(longest) / 1e6 / slowdown();
    }
    // The longest time a turn was blocked; 0 where the kernel keeps no scheduler figures.
    double longestBlockedMs() const
    {
        qint64 longest = m_longestBlockedNs;
        for (const LongTurn &t : m_long)
            if (t.blockedNs > kLongNs)
                longest = std::max(longest,
                                   machineStops().blockedWithoutStops(t.fromNs, t.toNs, t.blockedNs, t.queuedNs));
        return double(longest) / 1e6; // not scaled: a build's slowdown does not lengthen a wait
    }
    // Whether no turn held the window: none took more than `cpuBoundMs` of CPU time nor was
    // blocked more than `blockedBoundMs`.
    bool within(double cpuBoundMs, double blockedBoundMs = kBlockedBoundMs) const
    {
        return longestMs() <= cpuBoundMs && longestBlockedMs() <= blockedBoundMs;
    }
    QString figures() const
    {
        return QStringLiteral("longest turn %1 ms of CPU time, longest blocked %2 ms")
            .arg(longestMs(), 0, 'f', 1)
            .arg(longestBlockedMs(), 0, 'f', 1);
    }

private:
    struct Sample {
        qint64 cpuNs = 0;
        qint64 wallNs = 0;
        SchedTimes sched;
        qint64 doneCpuNs = 0; // once the sample is taken
    };
    Sample sample() const
    {
        Sample s;
        s.cpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID);
        s.wallNs = clockNs(CLOCK_MONOTONIC);
        s.sched = schedTimes(m_statFd);
        s.doneCpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID);
        return s;
    }
    static constexpr qint64 kLongNs = 10'000'000; // shorter turns never near a bound
    struct LongTurn {
        qint64 fromNs, toNs, cpuNs, offCpuNs, blockedNs, queuedNs;
    };
    int m_statFd = -1;
    QList<LongTurn> m_long;
    QTimer m_timer;
    Sample m_last;
    qint64 m_longestCpuNs = 0;
    qint64 m_longestBlockedNs = 0;
};

} // namespace testsupport

// Fails the test where a turn held the window while `probe` lived: more than `cpuBoundMs` of
// CPU time, or blocked longer than kBlockedBoundMs.
#define JIXUN_VERIFY_TURNS(probe, cpuBoundMs) QVERIFY2((probe).within(cpuBoundMs), qPrintable((probe).figures()))
