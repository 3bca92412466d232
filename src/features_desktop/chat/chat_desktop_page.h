#pragma once
#include "core/models/message_model.h"
#include "core/store/chat_store.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ChatDrawerLayer;
class ChatScrollerPc;
class ChatSelectionController;
class DesktopChatAppBar;
class DesktopChatInput1;
class DesktopMessageList;
class MultiSelectBar;
class ToBottomButton;
struct StickerLibraryRequest;

// The chat pane of one conversation: header, message list with its to-bottom button, and
// everything the open conversation needs on screen (first page, older pages, counting
// arrivals while reading history, read receipts of one-to-one chats).
class ChatDesktopPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PageSize = 30;
    static constexpr int MarkReadDebounceMs = 120;

    ChatDesktopPage(qint64 convId, qint64 targetId, bool isGroup, QWidget *parent = nullptr);
    ~ChatDesktopPage() override;

    qint64 convId() const { return m_convId; }
    qint64 targetId() const { return m_targetId; }
    bool isGroup() const { return m_isGroup; }

    // Another conversation on this live pane: fresh scroller and first screen.
    void setConversation(qint64 convId, qint64 targetId, bool isGroup);

    DesktopMessageList *messageList() const { return m_list; }
    DesktopChatAppBar *header() const { return m_header; }
    std::shared_ptr<ChatScrollerPc> scroller() const { return m_scroller; }
    ChatSelectionController *selection() const { return m_selection; }
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool isFirstScreenPending() const { return m_firstScreenPending; }
    int newMsgCount() const { return m_newMsgCount; }
    // Older pages read from the database since the pane opened.
    int pageReads() const { return m_pageReads; }
    std::optional<MessageModel> replyTo() const;
    // The message being answered ("回复" in the message menu); none ends the reply.
    void setReplyTo(std::optional<MessageModel> message);
    // The chat input takes the keys; false while it is hidden (multi-select).
    bool focusInput();
    DesktopChatInput1 *input() const { return m_input; }
    bool isToBottomShown() const;
    // The badge text of the to-bottom button ("" below 1, "99+" from 100).
    static QString badgeText(int count);

    // The scroller's load-more request; `done` reports the end.
    void loadMoreHistory(std::function<void(bool)> done);
    // Jump from a chat-record search result.
    QCoro::Task<void> jumpToSeqFromSearch(qint64 seq);

    // The right drawer's state, flipped by the header's avatar and more button.
    bool isDetailShown() const { return m_showDetail; }
    MultiSelectBar *multiSelectBar() const { return m_multiBar; }
    void setDetailShown(bool shown);
    ChatDrawerLayer *drawerLayer() const { return m_drawer; }

    // Files dropped on the pane, in drop order: each accepted one is sent, each refused one
    // explained in its own notice, one after another.
    QCoro::Task<void> sendDroppedFiles(QStringList files);
    bool isDragging() const { return m_dragging; }

signals:
    void firstScreenLoaded();
    void detailToggled(bool shown);
    // A click on a sticker: the library opens on its pack for this conversation.
    void stickerLibraryRequested(const StickerLibraryRequest &request);

private:
    void open();
    void loadMembers();
    QCoro::Task<void> loadFirstScreen();
    QCoro::Task<void> loadMoreTask(std::function<void(bool)> done);
    void onChatEvent(const ChatEvent &event);
    void reloadConversation();
    // A new scroller and an empty list, the first screen read after this turn.
    void freshFirstScreen();
    void handleAtBottomChanged(bool atBottom);
    void scheduleMarkRead();
    QCoro::Task<void> markConversationRead();
    void setNewMsgCount(int n);
    void attachScroller();
    void refreshHeader();
    void updateToBottom();
    void placeToBottom();
    void followSelectionMode();
    void onToBottomClicked();
    QCoro::Task<void> openLink(QString tokenText);
    void buildDrawer();

    qint64 m_convId;
    qint64 m_targetId;
    bool m_isGroup;
    std::shared_ptr<ChatScrollerPc> m_scroller;
    ChatSelectionController *m_selection = nullptr;
    DesktopChatAppBar *m_header = nullptr;
    QWidget *m_area = nullptr;
    DesktopMessageList *m_list = nullptr;
    ToBottomButton *m_toBottom = nullptr;
    DesktopChatInput1 *m_input = nullptr;
    MultiSelectBar *m_multiBar = nullptr;
    bool m_hasMore = true;
    bool m_loadingMore = false;
    int m_newMsgCount = 0;
    bool m_markingRead = false;
    QSet<QString> m_readSent; // received ids told read, in the conversation shown
    QTimer m_markReadTimer;
    bool m_firstScreenPending = true;
    int m_pageReads = 0;
    bool m_showDetail = false;
    ChatDrawerLayer *m_drawer = nullptr;
    bool m_dragging = false;
    QWidget *m_dropHint = nullptr;
    quint64 m_openEpoch = 0; // a switch makes earlier first-screen loads stale

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setDragging(bool on);
    bool filterListKeys(QEvent *event);
};
