#pragma once
#include "core/store/chat_scroller_base.h"

#include <functional>
#include <optional>

// The scroll state of one conversation's desktop message list: the at-bottom flag (8 px)
// and the near-bottom flag (120 px), the jumps to the newest message, the load-more trigger
// near the top and the anchor kept across an insertion of older messages.
class ChatScrollerPc : public ChatScrollerBase
{
    Q_OBJECT
public:
    static constexpr double AtBottomPx = 8;
    static constexpr double NearBottomPx = 120;
    static constexpr double LoadMoreRatio = 0.15;
    static constexpr int LoadMoreCooldownMs = 220;

    ChatScrollerPc();

    // Asks for the next older page; `done` must be called once, with false on failure.
    using LoadMore = std::function<void(std::function<void(bool)> done)>;
    void setOnLoadMore(LoadMore cb) { m_onLoadMore = std::move(cb); }

    bool consumeInitial();
    void ensureFirstScreenBottom();
    void onAppend(bool force);
    bool handleScrollNotification(const ScrollNotification &n);
    void markPrependAnchorByIndex();
    void restoreAfterPrepend();
    void resetForNewList();

    bool isLoadMoreBusy() const { return m_busy; }
    bool isRestoring() const { return m_restoring; }

private:
    LoadMore m_onLoadMore;
    bool m_busy = false;
    quint64 m_busyToken = 0;
    bool m_restoring = false;
    bool m_initialConsumed = false;
    std::optional<double> m_anchorOffset;
    std::optional<double> m_anchorExtent;
};
