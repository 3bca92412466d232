#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <optional>

// What a scroller needs of the list it drives. Offsets are pixels from the top of the
// content; the extent is the largest offset. `topInset` places a row's top that many
// pixels below the view's top; without one the row's bottom goes on the view's bottom.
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

// The scroll state one open chat shares between its page and its message list: how many
// rows the list shows, whether the view is at and near its newest (bottom) row, and the
// moves to that row. The desktop pane (ChatScrollerPc) and the mobile room (ChatScroller)
// differ only in their numbers and in what they add.
//
// Flags are computed once per turn of the event loop however many scroll reports came
// (scheduleSync), and their signals fire only on a real change. An empty or detached list
// counts as at the bottom; one covered by a page (listHidden) keeps the flags it had. While the view is on its way to the newest row (a jump or a
// smooth scroll asked for, an append being followed) the flags do not turn false: arrivals
// that extend the list before the view caught up with the previous one still find it at
// its end.
class ChatScrollerBase : public QObject
{
    Q_OBJECT
public:
    struct Numbers
    {
        double atBottomPx = 8;   // at the bottom within this distance
        double nearOffPx = 120;  // near turns false beyond this distance...
        double nearOnPx = 120;   // ...and true again within this one (a band between keeps it)
        int firstScreenWaits = 8; // looks, one attach poll apart, for a list not laid out yet
    };
    static constexpr int SmoothBottomMs = 160;

    explicit ChatScrollerBase(const Numbers &numbers, QObject *parent = nullptr);

    const Numbers &numbers() const { return m_numbers; }
    bool isAtBottom() const { return m_atBottom; }
    bool isNearBottom() const { return m_nearBottom; }
    void setAtBottom(bool v);
    void setNearBottom(bool v);

    // The list being driven (none: not attached).
    void setController(ScrollListController *controller)
    {
        m_controller = controller;
        m_follows = 0;
        m_covered = false;
        m_bottomWhenShown = false;
    }
    ScrollListController *controller() const { return m_controller; }
    bool hasClients() const { return m_controller && m_controller->hasClients(); }

    int itemCount() const { return m_itemCount; }
    // Told by the list at every rebuild; the flags follow.
    void setItemCount(int n);
    // Re-evaluates the flags after the current turn (at most once per turn).
    void scheduleSync();
    // After the current turn, the last row with its bottom on the view's bottom; a list that
    // is covered then goes there when it shows again.
    void jumpToBottom();
    // A page covers the list (a call above the chat): its flags stay as they were meanwhile.
    void listHidden();
    // It shows again: it goes to the bottom when it was asked to meanwhile, else the flags
    // follow where it stands now.
    void listShown();
    // Animates there unless the view is within the at-bottom distance now; a failed
    // animation jumps instead.
    void scrollToBottomSmooth();
    // Rows were appended and the view goes after them after the current turn: a jump
    // (`jump`, one's own message) or a smooth scroll. The caller decides now, with the
    // flags as they were before the rows came.
    void followAppend(bool jump);
    // A move to the newest row is asked for or under way.
    bool isFollowing() const { return m_follows > 0; }
    // Waits for the list to be laid out (numbers().firstScreenWaits looks), then jumps to the
    // last row; false when there is none or the list never attached.
    QCoro::Task<bool> jumpToBottomWhenAttached();

    // A jump to one message is under way (ReplyJumpSystem): the lists ask for no older page
    // meanwhile. The jump brings in the pages it needs and places the view itself; a page
    // the list asked for would land above the message while the view moves to it.
    bool isJumping() const { return m_jumps > 0; }
    void beginJump() { ++m_jumps; }
    void endJump() { m_jumps = std::max(0, m_jumps - 1); }

    // Waits between looks for a list that is not laid out yet (tests shorten it).
    void setAttachPollMs(int ms) { m_attachPollMs = ms; }
    int attachPollMs() const { return m_attachPollMs; }

signals:
    void atBottomChanged(bool atBottom);
    void nearBottomChanged(bool nearBottom);

protected:
    void syncOnce();
    int lastIndex() const { return m_itemCount - 1; }
    void beginFollow() { ++m_follows; }
    // Ends one follow and evaluates the flags where the view ended.
    void endFollow();

private:
    Numbers m_numbers;
    bool m_atBottom = true;
    bool m_nearBottom = true;
    ScrollListController *m_controller = nullptr;
    int m_itemCount = 0;
    bool m_syncScheduled = false;
    int m_attachPollMs = 16;
    int m_follows = 0;
    int m_jumps = 0;
    bool m_covered = false;
    bool m_bottomWhenShown = false;
};
