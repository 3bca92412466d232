/*
 * Keeps a registry of pools and threads and shuts them down in one sequence: raise the stopping
 * flag, drop or keep queued work, ask threads to end, then wait for all of them against a shared
 * deadline. The registry's mutex guards both lists.
 */
#include "utils/worker_pools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QList>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace workerpools {

namespace {

struct Registry
{
    QMutex mutex;
    QList<std::pair<QThreadPool *, Queued>> pools;
    QList<std::pair<QThread *, std::function<void()>>> threads;
};

Registry &registry()
{
    static Registry *const r = new Registry; // never freed: pools register until the end
    return *r;
}

std::atomic<bool> g_stopping{false};

// Under the registry's lock, before the first thread or pool is added.
void stopWithTheApplication(const Registry &r)
{
    // Both lists are empty only at the first add(), so the routine is registered once.
    if (r.pools.isEmpty() && r.threads.isEmpty()) {
        // A program that does not stop them itself (a test) stops them when its application
        // object goes, before Qt's own globals.
        qAddPostRoutine([] { stop(); });
    }
}

} // namespace

void add(QThreadPool *pool, Queued queued)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    stopWithTheApplication(r);
    r.pools.append({pool, queued});
}

void add(QThread *thread, std::function<void()> end)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    stopWithTheApplication(r);
    r.threads.append({thread, std::move(end)});
}

bool stop(int boundMs)
{
    g_stopping = true;
    QList<std::pair<QThreadPool *, Queued>> pools;
    QList<std::pair<QThread *, std::function<void()>>> threads;
    {
        // Copied so the lock is free during the waits; work still running can call add() without
        // blocking on it.
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        pools = r.pools;
        threads = r.threads;
    }
    for (const auto &[pool, queued] : std::as_const(pools))
        if (queued == Queued::Drop)
            pool->clear();
    for (const auto &[thread, end] : std::as_const(threads))
        if (thread->isRunning())
            end();
    // One deadline for everything: if the first pool takes 1000 of 1500 ms, the rest share 500.
    const QDeadlineTimer deadline(boundMs);
    bool ended = true;
    // The wait stands left of &&, so it runs even after an earlier one has timed out.
    for (const auto &[pool, queued] : std::as_const(pools))
        ended = pool->waitForDone(int(deadline.remainingTime())) && ended;
    for (const auto &[thread, end] : std::as_const(threads))
        ended = thread->wait(deadline) && ended;
    return ended;
}

bool stopping() { return g_stopping; }

void stopOrEnd(int code)
{
    if (stop())
        return;
    qWarning().noquote() << "[App] 后台任务未在退出时限内结束，直接退出";
    // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered output is
    // written first.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace workerpools
