#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace signalwait {

// Lives as long as one wait: what is still posted to it when the wait is over goes with it.
class Waiter : public QObject
{
    Q_OBJECT
public:
    explicit Waiter(std::chrono::milliseconds timeout);
    // The first call ends the wait; later ones do nothing.
    void end();
    bool isEnded() const { return m_ended; }
    void resumeWhenEnded(std::coroutine_handle<> h) { m_continuation = h; }

private:
    QTimer m_timer;
    std::coroutine_handle<> m_continuation;
    bool m_ended = false;
};

struct Ended {
    Waiter *waiter;
    bool await_ready() const noexcept { return waiter->isEnded(); }
    void await_suspend(std::coroutine_handle<> h) const noexcept { waiter->resumeWhenEnded(h); }
    void await_resume() const noexcept {}
};

} // namespace signalwait

// The arguments of `signal`'s first emission by `obj`, or nothing when `timeout` passes first
// or `obj` is destroyed. QCoro's own wait with a time limit does not do here: when its time
// runs out while the signal's queued delivery is already posted, that delivery later runs
// into the finished wait (a crash).
template<typename Obj, typename Sender, typename... Args>
QCoro::Task<std::optional<std::tuple<std::decay_t<Args>...>>> signalOrTimeout(Obj *obj, void (Sender::*signal)(Args...),
                                                                             std::chrono::milliseconds timeout)
{
    using Result = std::tuple<std::decay_t<Args>...>;
    if (!obj)
        co_return std::nullopt;
    const auto waiter = std::make_unique<signalwait::Waiter>(timeout);
    signalwait::Waiter *w = waiter.get();
    std::optional<Result> result;
    QObject::connect(obj, signal, w, [w, &result](const Args &...args) {
        if (!result)
            result.emplace(args...);
        w->end();
    });
    QObject::connect(obj, &QObject::destroyed, w, &signalwait::Waiter::end);
    co_await signalwait::Ended{w};
    co_return result;
}
