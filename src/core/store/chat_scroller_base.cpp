#include "core/store/chat_scroller_base.h"

#include "utils/turns.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>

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
    // A list covered by a page keeps its flags: it is where it was when it hid.
    if (m_covered)
        return;
    if (!hasClients() || m_itemCount <= 0) {
        setAtBottom(true);
        setNearBottom(true);
        return;
    }
    const double distance = m_controller->maxExtent() - m_controller->offset();
    // On the way to the newest row the flags wait for the view to get there.
    const bool holding = m_follows > 0;
    const bool at = distance <= m_numbers.atBottomPx;
    if (at || !holding)
        setAtBottom(at);
    // Between the two distances the flag keeps its value.
    if (m_nearBottom && distance > m_numbers.nearOffPx && !holding)
        setNearBottom(false);
    else if (!m_nearBottom && distance <= m_numbers.nearOnPx)
        setNearBottom(true);
}

void ChatScrollerBase::endFollow()
{
    m_follows = std::max(0, m_follows - 1);
    scheduleSync();
}

void ChatScrollerBase::jumpToBottom()
{
    if (m_itemCount <= 0)
        return;
    beginFollow();
    QTimer::singleShot(0, this, [this] {
        if (hasClients() && m_itemCount > 0)
            m_controller->jumpToIndex(lastIndex(), std::nullopt);
        else if (m_covered && m_itemCount > 0)
            m_bottomWhenShown = true; // it goes there when it shows again
        endFollow();
    });
}

void ChatScrollerBase::listHidden()
{
    m_covered = true;
}

void ChatScrollerBase::listShown()
{
    m_covered = false;
    if (std::exchange(m_bottomWhenShown, false))
        jumpToBottom();
    else
        scheduleSync();
}

void ChatScrollerBase::scrollToBottomSmooth()
{
    // The distance now, not the flag: rows may have come since it was evaluated.
    if (m_itemCount <= 0 || !hasClients() || m_controller->maxExtent() - m_controller->offset() <= m_numbers.atBottomPx)
        return;
    beginFollow();
    QPointer<ChatScrollerBase> self(this);
    ScrollListController *controller = m_controller;
    controller->animateToIndex(lastIndex(), std::nullopt, SmoothBottomMs, [self, controller](bool ok) {
        if (!self)
            return;
        // A follow begun for another list was dropped with it.
        if (self->m_controller != controller)
            return;
        if (!ok && self->hasClients() && self->m_itemCount > 0)
            self->m_controller->jumpToIndex(self->lastIndex(), std::nullopt);
        self->endFollow();
    });
}

void ChatScrollerBase::followAppend(bool jump)
{
    if (m_itemCount <= 0)
        return;
    beginFollow();
    QTimer::singleShot(0, this, [this, jump] {
        if (jump)
            jumpToBottom();
        else
            scrollToBottomSmooth();
        endFollow();
    });
}

QCoro::Task<bool> ChatScrollerBase::jumpToBottomWhenAttached()
{
    if (m_itemCount <= 0)
        co_return false;
    QPointer<ChatScrollerBase> self(this);
    for (int waits = 0; !hasClients() && waits < m_numbers.firstScreenWaits; ++waits) {
        auto wait = turns::after(std::chrono::milliseconds(m_attachPollMs));
        if (!co_await std::move(wait) || !self)
            co_return false;
    }
    if (!hasClients() || m_itemCount <= 0)
        co_return false;
    const bool ok = m_controller->jumpToIndex(lastIndex(), std::nullopt);
    scheduleSync();
    co_return ok;
}
