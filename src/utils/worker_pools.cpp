#include "utils/worker_pools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QList>
#include <QMutex>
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
};

Registry &registry()
{
    static Registry *const r = new Registry; // never freed: pools register until the end
    return *r;
}

std::atomic<bool> g_stopping{false};

} // namespace

void add(QThreadPool *pool, Queued queued)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.pools.isEmpty()) {
        // A program that does not stop them itself (a test) stops them when its application
        // object goes, before Qt's own globals.
        qAddPostRoutine([] { stop(); });
    }
    r.pools.append({pool, queued});
}

bool stop(int boundMs)
{
    g_stopping = true;
    QList<std::pair<QThreadPool *, Queued>> pools;
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        pools = r.pools;
    }
    for (const auto &[pool, queued] : std::as_const(pools))
        if (queued == Queued::Drop)
            pool->clear();
    const QDeadlineTimer deadline(boundMs);
    bool ended = true;
    for (const auto &[pool, queued] : std::as_const(pools))
        ended = pool->waitForDone(int(deadline.remainingTime())) && ended;
    return ended;
}

bool stopping() { return g_stopping; }

void stopOrEnd(int code)
{
    if (stop())
        return;
    qWarning().noquote() << "[App] 后台任务未在退出时限内结束，直接退出";
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace workerpools
