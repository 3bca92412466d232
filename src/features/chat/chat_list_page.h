#pragma once
#include "core/models/conversation.h"
#include "features/chat/chat_list_page_controller.h"
#include "features/chat/chat_list_plus_menu.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;
class Spinner;

namespace mobile {

class ChatListRows;

// The mobile conversation list, the first tab of the shell: the connection title with
// "点我重连", the plus menu (new group, add friend, scan), the search entry, a banner while
// notifications are not allowed, and one row per conversation of the chat store. Rows
// slide left for pin, mute and delete. It registers its ChatListPageController while it
// exists: a quick second tap of the messages tab visits the unread conversations in turn.
class ChatListPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kToTopMs = 220;
    static constexpr int kToUnreadMs = 265;

    explicit ChatListPage(QWidget *parent = nullptr);
    ~ChatListPage() override;

    ChatListPageController *controller() { return &m_controller; }
    ChatListRows *rows() const { return m_rows; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *reconnectLabel() const { return m_reconnect; }
    QToolButton *plusButton() const { return m_plus; }
    QWidget *searchEntry() const { return m_search; }
    QWidget *banner() const { return m_banner; }
    ChatListPlusMenu *plusMenu() const { return m_menu; }
    // The index into the unread conversations of the last jump (-1: none yet).
    int cyclePosition() const { return m_cycle; }

    // Jumps to the next conversation with unread messages (to the top when there is none).
    void scrollToFirstUnread();
    // The plus button's action: opens the menu, or closes it when open.
    void toggleMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // Reads the stored members of a group whose last sender the member cache lacks.
    void askMembers(qint64 groupId);
    static QCoro::Task<void> loadMembers(qint64 groupId);
    void refreshTitle();
    void openRow(int row);
    void runAction(int row, int action);
    void hideMenu();
    void push(QWidget *page);
    void reconnect();
    void checkNotificationPermission();
    void onLifecycle();

    ChatListPageController m_controller;
    QLabel *m_title = nullptr;
    QLabel *m_reconnect = nullptr;
    Spinner *m_spinner = nullptr;
    QToolButton *m_plus = nullptr;
    QWidget *m_search = nullptr;
    QWidget *m_banner = nullptr;
    ChatListRows *m_rows = nullptr;
    QPointer<ChatListPlusMenu> m_menu;

    QList<Conversation> m_last;
    QSet<std::pair<qint64, qint64>> m_membersAsked; // (user, group) whose members were read
    int m_cycle = -1;
    std::optional<size_t> m_signature;
    std::optional<std::pair<bool, bool>> m_connection;
    bool m_foreground = true;
};

} // namespace mobile
