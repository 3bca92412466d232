#include "utils/background_pool.h"
#include "utils/worker_pools.h"

#include <QThreadPool>
#include <unistd.h>

namespace {

QThreadPool *makePool()
{
    // Work still under way when the application ends is stopped while it lives (a read's
    // own database connection closes through Qt's SQL registry): waited for at exit
    // instead, it would end after that registry was destroyed and crash the quit.
    // What is still queued then runs too: each piece is short, and a caller awaiting one
    // (a reply's body being parsed) is answered, where a dropped one's never is.
    auto *pool = new QThreadPool; // never freed: nothing is left to run at exit
    pool->setObjectName(QStringLiteral("Background"));
    workerpools::add(pool, workerpools::Queued::Finish);
    return pool;
}

} // namespace

QThreadPool *backgroundPool()
{
    static QThreadPool *const pool = makePool();
    return pool;
}

void closeInBackground(int fd)
{
    if (fd >= 0 && workerpools::stopping())
        ::close(fd);
    else if (fd >= 0)
        backgroundPool()->start([fd] { ::close(fd); });
}
