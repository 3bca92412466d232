#pragma once
#include "core/models/message_model.h"
#include "core/store/chat_store.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <optional>

class ChatScroller;
class MobileAppBar;
class QToolButton;
class QPushButton;

namespace mobile {

class JumpToBottomButton;
class MessageList;
class ChatInputBar;
class QuitBar;
class RoomTitle;
class SelectionBar;

// The mobile screen of one conversation, one-to-one (targetId = the peer) or group
// (targetId = the group). It derives the conversation id itself, owns the conversation's
// ChatScroller and shows the message list with exactly one bar under it: the quit bar in a
// group the user has left, else the multi-select bar while selecting, else the input.
//
// While open it is the chat store's active conversation (arrivals there count no unread);
// a room stacked over another hands that back to the lower room when it closes. It marks a
// one-to-one chat's received messages read (120 ms after the triggers: back near the bottom,
// an arrival near it, the keyboard opening, unread rows coming into view near the bottom;
// at once when the first screen shows its newest message), sending each id in one READ
// frame once per room, and only messages up to the last row on screen. Arrivals while the
// user reads older history are counted on the jump-to-bottom button.
//
// Ways out: the app bar's arrow goes back to the tab shell; Esc and Alt+Left pop the room
// only; while selecting they leave selection mode instead.
class ChatRoomPage : public QWidget, public BackGuard, public KeysHome
{
    Q_OBJECT
public:
    static constexpr int MarkReadDelayMs = 120;
    static constexpr int JumpButtonRight = 5;
    static constexpr int JumpButtonGap = 10; // above the list's foot, so above any bar or panel

    enum class Bar { Input, Selection, Quit };

    ChatRoomPage(qint64 targetId, bool isGroup, QWidget *parent = nullptr);
    ~ChatRoomPage() override;

    qint64 targetId() const { return m_targetId; }
    bool isGroup() const { return m_isGroup; }
    qint64 convId() const { return m_convId; }

    ChatScroller *scroller() const { return m_scroller; }
    MessageList *messageList() const { return m_list; }
    RoomTitle *roomTitle() const { return m_title; }
    JumpToBottomButton *jumpButton() const { return m_jump; }
    SelectionBar *selectionBar() const { return m_selectionBar; }
    ChatInputBar *inputBar() const { return m_input; }
    MobileAppBar *appBar() const { return m_bar; }
    MobileAppBar *selectionAppBar() const { return m_selBar; }
    QToolButton *moreButton() const { return m_more; }
    QToolButton *selectAllButton() const { return m_selectAll; }
    QPushButton *selectionCancelButton() const { return m_selCancel; }
    Bar bar() const;
    int newMsgCount() const { return m_newMsgCount; }
    // A read marking waits for its 120 ms.
    bool isMarkReadPending() const { return m_markReadTimer.isActive(); }
    bool isJumpButtonShown() const;
    bool isFirstScreenLoaded() const { return m_firstScreenLoaded; }
    // The conversation's burn-after-reading seconds and the message being answered (the
    // menu's "回复"; none ends the reply) live in the input bar.
    qint64 burnSeconds() const;
    std::optional<MessageModel> replyTo() const;
    void setReplyTo(std::optional<MessageModel> message);
    // The selected messages in memory, oldest first (what "转发" forwards).
    QList<MessageModel> selectedMessages() const;
    // A result of an information page: a map with "convId" and a non-empty "msgId" makes the
    // room jump there two frames later; anything else does nothing.
    void jumpFromSearchResult(const QVariant &result);

    // BackGuard: while selecting, a back leaves selection mode instead of the room; with an
    // input panel (emoji, attachments) open it closes the panel.
    bool allowUserBack() override;
    void userBackRefused() override;
    // KeysHome: what closes above the room (a dialog, a sheet, the menu, a page such as the
    // call) gives the keys to the input; only a tap on the list puts them away.
    QWidget *keysHome() const override;

    // The conversation the chat store counts as on screen, given the rooms open now.
    static qint64 activeRoomConv();
    // Goes to a chat on `context`'s navigator: its room already on the stack comes back, the
    // pages above it closing, else a new room is pushed. One room per chat, so what is typed
    // there lives in one field only.
    static void openChat(const QWidget *context, qint64 targetId, bool isGroup);

signals:
    void firstScreenLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void open();
    void close();
    QCoro::Task<void> loadFirstScreen();
    void onChatEvent(const ChatEvent &event);
    void onNearBottomChanged(bool near);
    void onKeyboardInset(int bottom);
    void scheduleMarkRead();
    void markConversationRead();
    // A received message up to `seenRow` of the list is still to be told read.
    bool unreadSeen(int seenRow) const;
    void queueSeenCheck();
    void setNewMsgCount(int n);
    void refreshTitle();
    void refreshBars();
    void onSelectionChanged();
    void onBack();
    void placeOverlays();
    QCoro::Task<void> openInfoPage();
    QCoro::Task<void> confirmDelete();
    void afterPanelToggle();
    void showMessageMenu(const MessageModel &message, const QRect &bubble);
    QCoro::Task<void> forwardSelected();

    qint64 m_targetId;
    bool m_isGroup;
    qint64 m_convId = 0;
    bool m_open = false;
    bool m_closed = false;
    ChatScroller *m_scroller = nullptr;
    MobileAppBar *m_bar = nullptr;
    MobileAppBar *m_selBar = nullptr;
    RoomTitle *m_title = nullptr;
    QToolButton *m_more = nullptr;
    QToolButton *m_selectAll = nullptr;
    QPushButton *m_selCancel = nullptr;
    MessageList *m_list = nullptr;
    JumpToBottomButton *m_jump = nullptr;
    SelectionBar *m_selectionBar = nullptr;
    QuitBar *m_quitBar = nullptr;
    ChatInputBar *m_input = nullptr;
    QPointer<AppNavigator> m_nav;

    int m_newMsgCount = 0;
    bool m_lastNearBottom = true;
    int m_lastKeyboardInset = 0;
    QTimer m_markReadTimer;
    bool m_markingRead = false;
    bool m_seenCheckQueued = false;
    QSet<QString> m_readSent; // ids this room already told the server it read
    bool m_firstScreenLoaded = false;
};

} // namespace mobile
