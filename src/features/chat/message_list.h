#pragma once
#include "core/models/conversation.h"
#include "core/models/message_model.h"
#include "features/chat/item/message_item.h"
#include "widgets/virtual_list_view.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class ChatScroller;
class QVariantAnimation;

namespace mobile {

// A link of a message (`target`, its scheme added), after "打开链接" was confirmed over
// `context`: opened with the system when it is http(s) and `context` is still open.
QCoro::Task<void> openLinkAfterAsking(QPointer<QWidget> context, QString target);

// The scrolling column of messages in the mobile chat room: the conversation's in-memory
// messages (ChatStore), oldest at the top, one painted MessageItem per message, a time
// separator above the first message and wherever five minutes or a new day lie between two.
// It drives the room's ChatScroller: the first screen and one's own new messages go to the
// bottom, others' only while the view is near it, and 24 px from the top it loads 20 older
// messages from the database, which come in above without moving what is on screen.
//
// Rows are measured lazily (50 px until seen) and keep their place by message key.
// Taps: links ask before they open, quotes jump to the quoted message, avatars open the
// sender's page. Long presses (or a right click): another member's avatar mentions them,
// a bubble opens the message menu (onBubbleMenu). While the room is selecting, a tap or a
// long press on a row toggles its message.
class MessageList : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    static constexpr int LoadMoreWithinPx = 24;
    static constexpr int EstimatedRowPx = 50;
    static constexpr int LongPressMs = 500;
    static constexpr int DragSlopPx = 8;
    static constexpr int FlashMs = 300;      // in, and as long out again
    static constexpr int SelectFadeMs = 120;

    MessageList(qint64 convId, ChatScroller *scroller, QWidget *parent = nullptr);
    ~MessageList() override;

    qint64 convId() const { return m_convId; }
    // Another conversation: everything starts over.
    void setConversation(qint64 convId, ChatScroller *scroller);

    // The room's answers to the rows.
    std::function<void(const MessageModel &)> onReply;
    std::function<void(qint64 uid, const QString &name)> onMention;
    // A long press on a bubble outside selection; `bubble` is the bubble frame in list
    // (viewport) coordinates. Until the message menu exists nothing happens.
    std::function<void(const MessageModel &, const QRect &bubble)> onBubbleMenu;

    const QList<MessageModel> &messages() const { return m_messages; }
    bool hasMore() const { return m_hasMore; }
    bool isLoadingHistory() const { return m_loadingHistory; }
    // Older pages read from the database since the conversation was set.
    int historyReads() const { return m_historyReads; }
    // Reads the store now (its change signal is coalesced).
    void syncFromStore();
    // The first messages were brought into view at the newest one.
    bool isFirstScreenShown() const { return m_firstScreenShown; }
    // One older page; does nothing while one loads or when none is left.
    QCoro::Task<void> loadMoreHistory();
    // The row of a message at the current width (null when out of range).
    MessageItem *itemAt(int row);
    // The row's flash now, 0..1.
    qreal flashOf(int row) const;

    // A separator above message i: the first one, another day, or five whole minutes or more
    // after the previous one.
    static bool shouldShowTime(const QList<MessageModel> &list, int i);
    // The message id, else "<convId>_<localSeq or timestamp>".
    static QString msgKey(qint64 convId, const MessageModel &m);

signals:
    // Any press on the list (the room drops the keyboard focus and closes its panels).
    void pressed();
    void firstScreenShown();

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // VirtualListDelegate
    int rowCount() const override { return int(m_messages.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override { return msgKey(m_convId, m_messages.at(row)); }
    int measureRow(int row, int width) override;
    void paintRow(QPainter &painter, int row, const QRect &rect) override;

    void build();
    void scheduleFirstScreen();
    QCoro::Task<void> firstScreenToBottom();
    void handleAutoScroll(const QList<MessageModel> &prev);
    void onStoreChanged();
    void onScroll(const ScrollNotification &n);
    void onSelectionChanged();
    void onHighlight(std::optional<qint64> seq);
    void watchBurns(int scanned);
    void resetState();
    std::shared_ptr<MessageItem> itemFor(int row, int width);
    qreal fadeOf(const QString &msgId) const;
    void startFade(const QString &msgId, bool selected);

    // Where a press began: its message's row (by place key) and the point within that row.
    // The press stays with it when the rows move under a finger that has not: the panels the
    // press closes let the list grow, a message arriving at the bottom scrolls it.
    struct Anchor
    {
        QString place; // empty when the press hit no row
        QPoint inRow;
    };
    Anchor anchorAt(const QPoint &pos) const;
    // The anchored row now and what on it was hit.
    struct Pressed
    {
        int row = -1;
        MessageItem *item = nullptr;
        MessageModel message;
        MessageItem::Hit hit;
    };
    std::optional<Pressed> pressedAt(const Anchor &anchor);
    void tapAt(const Anchor &anchor);
    void longPressAt(const Anchor &anchor);

    qint64 m_convId;
    QPointer<ChatScroller> m_scroller;
    Conversation m_conv;
    // Shared with the store: read it only through const access (at(), constLast()), or the
    // list detaches into a copy and the next store change looks like a new list.
    QList<MessageModel> m_messages;

    bool m_loadingHistory = false;
    bool m_loadQueued = false; // a scroll report near the top queued a load not run yet
    bool m_hasMore = true;
    bool m_firstScreenScheduled = false;
    bool m_firstScreenShown = false;
    std::optional<QString> m_lastLastKey;
    int m_historyReads = 0;
    quint64 m_epoch = 0; // a new conversation makes older loads stale

    QHash<QString, std::shared_ptr<MessageItem>> m_items;
    QSet<const MessageItem *> m_shownItems;
    QList<std::weak_ptr<MessageItem>> m_toShow;
    QSet<const void *> m_burnWatched;

    bool m_selecting = false;
    QSet<QString> m_selected;
    struct Fade
    {
        qreal from = 0;
        qreal to = 0;
        qint64 start = 0;
    };
    QHash<QString, Fade> m_fades;
    QElapsedTimer m_clock;
    QTimer m_fadeTick;

    std::optional<qint64> m_flashKey;
    qreal m_flash = 0;
    QPointer<QVariantAnimation> m_flashAnim;

    struct Press
    {
        QPoint pos;
        int startOffset = 0;
        bool active = false;
        bool dragging = false;
        bool longFired = false;
        Anchor anchor;
    } m_press;
    QTimer m_longPress;
};

} // namespace mobile
