#include "utils/signal_wait.h"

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
    emit ended();
}

} // namespace signalwait
