#include "utils/signal_wait.h"

#include <QCoreApplication>
#include <utility>

namespace signalwait {

Waiter::Waiter(std::chrono::milliseconds timeout)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Waiter::end);
    m_timer.start(timeout);
}

void Waiter::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    // Resumed from the application's queue, not from this object's timer or signal: the wait
    // deletes this object as it ends. A wait given up meanwhile resumes nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<Waiter>(this)] {
            if (self && self->m_continuation)
                std::exchange(self->m_continuation, {}).resume();
        },
        Qt::QueuedConnection);
}

} // namespace signalwait
