#pragma once
// Memory figures of this process from /proc/self/status, and the CPU time of a thread, for
// the benchmarks.
#include <QFile>
#include <QList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace benchutil {

// A "<field> <n>" line of a process's status ("VmRSS:" in KiB, "Threads:"); -1 when absent
// or the process is gone.
inline qint64 statusOf(const QString &pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A "<field> <n> kB" line of this process ("VmRSS:", "VmHWM:") in KiB; -1 when absent.
inline qint64 statusKiB(const char *field) { return statusOf(QStringLiteral("self"), field); }

// Resident memory now, in MiB; -1 when unknown.
inline double residentMb()
{
    const qint64 kib = statusKiB("VmRSS:");
    return kib < 0 ? -1 : double(kib) / 1024.0;
}

// The highest resident memory (and thread count) while it lives, sampled every 5 ms on a
// thread of its own (VmHWM would tell the peak of the whole run instead).
class PeakResident
{
public:
    PeakResident()
        : m_thread([this] {
              while (!m_stop.load()) {
                  m_peakKiB.store(std::max(m_peakKiB.load(), statusKiB("VmRSS:")));
                  m_peakThreads.store(std::max(m_peakThreads.load(), statusKiB("Threads:")));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~PeakResident() { stop(); }
    PeakResident(const PeakResident &) = delete;
    PeakResident &operator=(const PeakResident &) = delete;
    // Stops sampling; the peak in MiB.
    double stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        return double(std::max(m_peakKiB.load(), statusKiB("VmRSS:"))) / 1024.0;
    }

    // The most threads the process had meanwhile (this sampler's own included).
    qint64 peakThreads() const { return m_peakThreads.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peakKiB{0};
    std::atomic<qint64> m_peakThreads{0};
    std::thread m_thread;
};

// CPU time of the calling thread, in ms: beside a frame's wall time it tells work from
// waiting for the CPU on a loaded machine.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// How long the calling thread has waited, runnable, for a CPU (from the scheduler's
// statistics), in ms; -1 when unknown. Wall time minus CPU time minus this is time it slept
// (a lock, the disk).
inline double threadRunDelayMs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() / 1e6 : -1;
}

} // namespace benchutil
