#include "utils/background_pool.h"

#include <QThreadPool>

Q_GLOBAL_STATIC(QThreadPool, ourPool)

QThreadPool *backgroundPool()
{
    return ourPool();
}
