#include "core/store/chat_scroller_pc.h"

#include <QTimer>

void ChatScrollerPc::setAtBottom(bool v)
{
    if (v == m_atBottom)
        return;
    m_atBottom = v;
    emit atBottomChanged(v);
}

void ChatScrollerPc::setNearBottom(bool v)
{
    if (v == m_nearBottom)
        return;
    m_nearBottom = v;
    emit nearBottomChanged(v);
}

void ChatScrollerPc::setItemCount(int n)
{
    m_itemCount = n;
    scheduleSync();
}

bool ChatScrollerPc::consumeInitial()
{
    if (m_initialConsumed)
        return false;
    m_initialConsumed = true;
    return true;
}

// However many scroll events a frame brings, the flags are computed once, after it.
void ChatScrollerPc::scheduleSync()
{
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_syncScheduled = false;
        syncOnce();
    });
}

void ChatScrollerPc::syncOnce()
{
    if (!hasClients() || m_itemCount <= 0) {
        setAtBottom(true);
        setNearBottom(true);
        return;
    }
    const double distance = m_controller->maxExtent() - m_controller->offset();
    setAtBottom(distance <= AtBottomPx);
    setNearBottom(distance <= NearBottomPx);
}

void ChatScrollerPc::ensureFirstScreenBottom()
{
    if (m_itemCount <= 0)
        return;
    firstScreenTry(8);
}

void ChatScrollerPc::firstScreenTry(int triesLeft)
{
    if (hasClients()) {
        if (m_itemCount > 0)
            m_controller->jumpToIndex(lastIndex(), std::nullopt);
        scheduleSync();
        return;
    }
    if (triesLeft <= 0)
        return;
    QTimer::singleShot(m_attachPollMs, this, [this, triesLeft] { firstScreenTry(triesLeft - 1); });
}

void ChatScrollerPc::onAppend(bool force)
{
    if (!force)
        return;
    QTimer::singleShot(0, this, [this] {
        if (hasClients() && m_itemCount > 0) {
            m_controller->jumpToIndex(lastIndex(), std::nullopt);
            scheduleSync();
        }
    });
}

void ChatScrollerPc::scrollToBottomSmooth()
{
    if (m_itemCount <= 0 || !hasClients() || m_atBottom)
        return;
    QPointer<ChatScrollerPc> self(this);
    m_controller->animateToIndex(lastIndex(), std::nullopt, SmoothBottomMs, [self](bool) {
        if (self)
            self->scheduleSync();
    });
}

bool ChatScrollerPc::handleScrollNotification(const ScrollNotification &n)
{
    if (m_restoring)
        return false;
    scheduleSync();
    if (!m_onLoadMore || n.kind == ScrollNotification::Start || !hasClients())
        return false;
    // A fraction of the whole extent: the more history is loaded, the earlier the next
    // page is asked for.
    const double ratio = n.maxExtent <= 0 ? 1.0 : n.offset / n.maxExtent;
    const bool nearTop = ratio <= LoadMoreRatio;
    const bool directionOk = n.kind != ScrollNotification::UserScroll || n.towardStart;
    if (!nearTop) {
        m_busy = false;
        return false;
    }
    if (directionOk && !m_busy) {
        m_busy = true;
        const quint64 token = ++m_busyToken;
        QPointer<ChatScrollerPc> self(this);
        m_onLoadMore([self, token](bool) {
            if (!self)
                return;
            QTimer::singleShot(LoadMoreCooldownMs, self, [self, token] {
                if (self && self->m_busyToken == token)
                    self->m_busy = false;
            });
        });
    }
    return false;
}

void ChatScrollerPc::markPrependAnchorByIndex()
{
    if (!hasClients())
        return;
    m_anchorOffset = m_controller->offset();
    m_anchorExtent = m_controller->maxExtent();
}

void ChatScrollerPc::restoreAfterPrepend()
{
    if (!hasClients() || !m_anchorOffset || !m_anchorExtent)
        return;
    m_restoring = true;
    // The row that was at the top of the view stays where it was.
    m_controller->jumpToOffset(*m_anchorOffset + (m_controller->maxExtent() - *m_anchorExtent));
    m_anchorOffset.reset();
    m_anchorExtent.reset();
    m_restoring = false;
    scheduleSync();
}

void ChatScrollerPc::resetForNewList()
{
    m_initialConsumed = false;
    m_busy = false;
    ++m_busyToken;
    m_restoring = false;
    m_anchorOffset.reset();
    m_anchorExtent.reset();
    setAtBottom(true);
    setNearBottom(true);
}
