#pragma once
// Holds every thread of the program's background pool until released (or gone): work sent
// there meanwhile waits, so a test sees what happens before it is done, and that it was not
// done on the UI thread.
#include "utils/background_pool.h"

#include <QSemaphore>
#include <QThreadPool>
#include <memory>

namespace testsupport {

class HeldWorkers
{
public:
    HeldWorkers() : m_gate(std::make_shared<QSemaphore>()), m_threads(backgroundPool()->maxThreadCount())
    {
        auto started = std::make_shared<QSemaphore>();
        for (int i = 0; i < m_threads; ++i)
            backgroundPool()->start([started, gate = m_gate] {
                started->release();
                gate->acquire();
            });
        m_holding = started->tryAcquire(m_threads, 10000);
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers &) = delete;
    HeldWorkers &operator=(const HeldWorkers &) = delete;

    // Every thread is held (false when they did not all start in time).
    bool holding() const { return m_holding; }
    void release() { m_gate->release(std::exchange(m_threads, 0)); }

private:
    std::shared_ptr<QSemaphore> m_gate;
    int m_threads;
    bool m_holding = false;
};

} // namespace testsupport
