#pragma once
#include "core/models/conversation.h"
#include "widgets/pc/desktop_context_menu.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class ChatListView;

// The desktop conversation list of the second column, under the search header: one row per
// conversation in the chat store's order. A click opens the conversation (the system
// notices in a popup), a right-click offers pin, mute and delete.
class ChatListPage : public QWidget
{
    Q_OBJECT
public:
    using OpenConversation = std::function<void(qint64 convId, bool isGroup, qint64 targetId)>;
    explicit ChatListPage(OpenConversation onOpenConversation, QWidget *parent = nullptr);
    ~ChatListPage() override;

    ChatListView *list() const { return m_list; }
    // Scrolls (260 ms) to the first conversation with unread messages; always the first.
    void scrollToFirstUnread();
    // The avatar address of a conversation: its group's or its friend's record.
    static QString resolveAvatarUrl(const Conversation &c);
    // The right-click menu of a conversation as it is now.
    QList<DesktopContextMenuEntry> menuEntries(const Conversation &c);

signals:
    // A conversation was deleted from the menu: a pane showing it should close.
    void conversationDeleted(qint64 convId);

private:
    void refresh();
    void openRow(int row);
    void openMenu(int row, QPoint globalPos);
    void checkPermission();
    void onLifecycle();

    OpenConversation m_onOpenConversation;
    ChatListView *m_list;
    bool m_foreground = true;
};
