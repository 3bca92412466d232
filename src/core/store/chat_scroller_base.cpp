#include "core/store/chat_scroller_base.h"

#include <QCoroTimer>
#include <QTimer>
#include <chrono>

ChatScrollerBase::ChatScrollerBase(const Numbers &numbers, QObject *parent) : QObject(parent), m_numbers(numbers) {}

void ChatScrollerBase::setAtBottom(bool v)
{
    if (v == m_atBottom)
        return;
    m_atBottom = v;
    emit atBottomChanged(v);
}

void ChatScrollerBase::setNearBottom(bool v)
{
    if (v == m_nearBottom)
        return;
    m_nearBottom = v;
    emit nearBottomChanged(v);
}

void ChatScrollerBase::setItemCount(int n)
{
    m_itemCount = n;
    scheduleSync();
}

void ChatScrollerBase::scheduleSync()
{
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_syncScheduled = false;
        syncOnce();
    });
}

void ChatScrollerBase::syncOnce()
{
    if (!hasClients() || m_itemCount <= 0) {
        setAtBottom(true);
        setNearBottom(true);
        return;
    }
    const double distance = m_controller->maxExtent() - m_controller->offset();
    setAtBottom(distance <= m_numbers.atBottomPx);
    // Between the two distances the flag keeps its value.
    if (m_nearBottom && distance > m_numbers.nearOffPx)
        setNearBottom(false);
    else if (!m_nearBottom && distance <= m_numbers.nearOnPx)
        setNearBottom(true);
}

void ChatScrollerBase::jumpToBottom()
{
    if (m_itemCount <= 0)
        return;
    QTimer::singleShot(0, this, [this] {
        if (hasClients() && m_itemCount > 0) {
            m_controller->jumpToIndex(lastIndex(), std::nullopt);
            scheduleSync();
        }
    });
}

void ChatScrollerBase::scrollToBottomSmooth()
{
    if (m_itemCount <= 0 || !hasClients() || m_atBottom)
        return;
    QPointer<ChatScrollerBase> self(this);
    m_controller->animateToIndex(lastIndex(), std::nullopt, SmoothBottomMs, [self](bool ok) {
        if (!self)
            return;
        if (!ok && self->hasClients() && self->m_itemCount > 0)
            self->m_controller->jumpToIndex(self->lastIndex(), std::nullopt);
        self->scheduleSync();
    });
}

QCoro::Task<bool> ChatScrollerBase::jumpToBottomWhenAttached()
{
    if (m_itemCount <= 0)
        co_return false;
    QPointer<ChatScrollerBase> self(this);
    for (int waits = 0; !hasClients() && waits < m_numbers.firstScreenWaits; ++waits) {
        auto wait = QCoro::sleepFor(std::chrono::milliseconds(m_attachPollMs));
        co_await std::move(wait);
        if (!self)
            co_return false;
    }
    if (!hasClients() || m_itemCount <= 0)
        co_return false;
    const bool ok = m_controller->jumpToIndex(lastIndex(), std::nullopt);
    scheduleSync();
    co_return ok;
}
