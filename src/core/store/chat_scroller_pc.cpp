#include "core/store/chat_scroller_pc.h"

#include <QTimer>

ChatScrollerPc::ChatScrollerPc() : ChatScrollerBase(Numbers{AtBottomPx, NearBottomPx, NearBottomPx, 8}) {}

bool ChatScrollerPc::consumeInitial()
{
    if (m_initialConsumed)
        return false;
    m_initialConsumed = true;
    return true;
}

// At once when the list is laid out, so the first frame already shows the newest rows.
void ChatScrollerPc::ensureFirstScreenBottom()
{
    jumpToBottomWhenAttached();
}

void ChatScrollerPc::onAppend(bool force)
{
    if (force)
        jumpToBottom();
}

bool ChatScrollerPc::handleScrollNotification(const ScrollNotification &n)
{
    if (m_restoring)
        return false;
    scheduleSync();
    if (!m_onLoadMore || n.kind == ScrollNotification::Start || !hasClients() || isJumping())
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
    m_anchorOffset = controller()->offset();
    m_anchorExtent = controller()->maxExtent();
}

void ChatScrollerPc::restoreAfterPrepend()
{
    if (!hasClients() || !m_anchorOffset || !m_anchorExtent)
        return;
    m_restoring = true;
    // The row that was at the top of the view stays where it was.
    controller()->jumpToOffset(*m_anchorOffset + (controller()->maxExtent() - *m_anchorExtent));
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
