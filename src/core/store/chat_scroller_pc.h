#pragma once
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// What the scroller needs of the list it drives. Offsets are pixels from the top of the
// content; the extent is the largest offset. `topInset` places a row's top that many
// pixels below the view's top; `alignBottom` puts its bottom on the view's bottom.
class ScrollListController
{
public:
    virtual ~ScrollListController() = default;
    // The list is laid out and has a scroll position.
    virtual bool hasClients() const = 0;
    virtual double offset() const = 0;
    virtual double maxExtent() const = 0;
    virtual bool jumpToOffset(double offset) = 0;
    virtual bool jumpToIndex(int index, std::optional<int> topInset) = 0;
    // `done(ok)` is called once the animation ended (false: it could not run).
    virtual void animateToIndex(int index, std::optional<int> topInset, int ms, std::function<void(bool)> done) = 0;
};

// One scroll report of the list.
struct ScrollNotification
{
    enum Kind { Start, Update, UserScroll, Overscroll, End };
    Kind kind = Update;
    double offset = 0;
    double maxExtent = 0;
    bool towardStart = false; // a user scroll toward older messages
};

// The scroll state of one conversation's desktop message list: the at-bottom and
// near-bottom flags, the jumps to the newest message, the load-more trigger near the top
// and the anchor kept across an insertion of older messages.
class ChatScrollerPc : public QObject
{
    Q_OBJECT
public:
    static constexpr double AtBottomPx = 8;
    static constexpr double NearBottomPx = 120;
    static constexpr double LoadMoreRatio = 0.15;
    static constexpr int LoadMoreCooldownMs = 220;
    static constexpr int SmoothBottomMs = 160;

    ChatScrollerPc() = default;

    bool isAtBottom() const { return m_atBottom; }
    bool isNearBottom() const { return m_nearBottom; }
    void setAtBottom(bool v);
    void setNearBottom(bool v);

    // The list being driven (none: not attached).
    void setController(ScrollListController *controller) { m_controller = controller; }
    ScrollListController *controller() const { return m_controller; }
    bool hasClients() const { return m_controller && m_controller->hasClients(); }

    // Asks for the next older page; `done` must be called once, with false on failure.
    using LoadMore = std::function<void(std::function<void(bool)> done)>;
    void setOnLoadMore(LoadMore cb) { m_onLoadMore = std::move(cb); }

    int itemCount() const { return m_itemCount; }
    void setItemCount(int n);
    bool consumeInitial();
    void ensureFirstScreenBottom();
    void onAppend(bool force);
    bool handleScrollNotification(const ScrollNotification &n);
    void scrollToBottomSmooth();
    void markPrependAnchorByIndex();
    void restoreAfterPrepend();
    void resetForNewList();

    bool isLoadMoreBusy() const { return m_busy; }
    bool isRestoring() const { return m_restoring; }
    // Waits between looks for a list that is not laid out yet (tests shorten it).
    void setAttachPollMs(int ms) { m_attachPollMs = ms; }

signals:
    void atBottomChanged(bool atBottom);
    void nearBottomChanged(bool nearBottom);

private:
    void scheduleSync();
    void syncOnce();
    void firstScreenTry(int triesLeft);
    int lastIndex() const { return m_itemCount - 1; }

    bool m_atBottom = true;
    bool m_nearBottom = true;
    ScrollListController *m_controller = nullptr;
    LoadMore m_onLoadMore;
    int m_itemCount = 0;
    bool m_busy = false;
    quint64 m_busyToken = 0;
    bool m_restoring = false;
    bool m_initialConsumed = false;
    bool m_syncScheduled = false;
    std::optional<double> m_anchorOffset;
    std::optional<double> m_anchorExtent;
    int m_attachPollMs = 16;
};
