#include "utils/turns.h"

#include "utils/program_end.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <QTimer>
#include <coroutine>

namespace turns {
namespace {

struct Wait
{
    QTimer timer;
    std::coroutine_handle<> handle;
    bool answered = false; // by the program's end, not by the timer
};

// The UI thread's waits: the program's end answers them. A wait on another thread ends with
// that thread's loop, which stops before the end (workerpools).
QList<Wait *> &waiting()
{
    static QList<Wait *> w;
    return w;
}

bool onUiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void answerAll()
{
    while (!waiting().isEmpty()) {
        Wait *wait = waiting().takeFirst();
        wait->timer.stop();
        wait->answered = true;
        wait->handle.resume();
    }
}

} // namespace

QCoro::Task<bool> after(std::chrono::milliseconds delay)
{
    const bool tracked = onUiThread();
    if (tracked && programend::ending())
        co_return false;
    struct Awaiter
    {
        Wait *wait;
        bool tracked;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            wait->handle = handle;
            if (tracked) {
                static const bool answered = (programend::atEnd(answerAll), true);
                Q_UNUSED(answered);
                waiting().append(wait);
            }
            QObject::connect(&wait->timer, &QTimer::timeout, [w = wait, t = tracked] {
                if (t)
                    waiting().removeOne(w);
                w->handle.resume();
            });
            wait->timer.start();
        }
        bool await_resume() const noexcept { return !wait->answered; }
    };
    Wait wait;
    wait.timer.setSingleShot(true);
    wait.timer.setInterval(delay);
    // A named awaiter: GCC 12 may destroy a temporary one twice.
    Awaiter awaiter{&wait, tracked};
    const bool fired = co_await awaiter;
    co_return fired;
}

} // namespace turns
