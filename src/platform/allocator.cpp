#include "platform/allocator.h"

#include "utils/background_pool.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtConcurrent>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void returnLargeBlocksOnFree()
{
#if defined(__GLIBC__)
    // 256 KiB: glibc's own starting threshold is 128 KiB; its dynamic rise is what we stop.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void mergeSmallBlocksAsFreed()
{
#if defined(__GLIBC__)
    mallopt(M_MXFAST, 0);
#endif
}

void releaseFreedMemorySoon(int delayMs)
{
#if defined(__GLIBC__)
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // One timer on the application's thread, restarted by each call.
    QMetaObject::invokeMethod(app, [app, delayMs] {
        static QPointer<QTimer> timer;
        if (!timer) {
            timer = new QTimer(app);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, app, [] {
                (void)QtConcurrent::run(backgroundPool(), [] { malloc_trim(0); });
            });
        }
        timer->start(delayMs);
    });
#else
    Q_UNUSED(delayMs);
#endif
}

} // namespace platform
