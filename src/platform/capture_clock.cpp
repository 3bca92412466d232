#include "platform/capture_clock.h"

#include <algorithm>

namespace {
// Closer to the line than this, a window leaves it where it is.
constexpr qint64 kSteadyUs = 2'000;
} // namespace

qint64 CaptureClock::deliver(qint64 frames, qint64 nowUs)
{
    const qint64 first = m_position;
    m_position += std::max<qint64>(frames, 0);
    if (!m_anchored) {
        m_anchored = true;
        m_anchorUs = nowUs - first * 1'000'000 / m_rate;
        m_windowStartUs = nowUs;
        m_windowEmpty = true;
        return nowUs;
    }
    if (nowUs - m_windowStartUs >= kWindowUs) {
        // Every delivery of the window early: the line moves back by the latest of them;
        // every one late: on by the least late.
        if (!m_windowEmpty && m_mostLateUs < -kSteadyUs)
            m_anchorUs += m_mostLateUs;
        else if (!m_windowEmpty && m_leastLateUs > kSteadyUs)
            m_anchorUs += m_leastLateUs;
        m_windowStartUs = nowUs;
        m_windowEmpty = true;
    }
    const qint64 late = nowUs - timeOf(first);
    m_leastLateUs = m_windowEmpty ? late : std::min(m_leastLateUs, late);
    m_mostLateUs = m_windowEmpty ? late : std::max(m_mostLateUs, late);
    m_windowEmpty = false;
    return timeOf(first);
}
