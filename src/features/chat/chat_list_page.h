#pragma once
#include "features/chat/chat_list_page_controller.h"

#include <QWidget>

class ChatListView;

namespace mobile {

// The mobile conversation list, the first tab of the shell. It registers its
// ChatListPageController while it exists. Until its own rows come, it shows the desktop's
// painted conversation rows; a tap opens the conversation's room.
class ChatListPage : public QWidget
{
    Q_OBJECT
public:
    explicit ChatListPage(QWidget *parent = nullptr);
    ~ChatListPage() override;

    ChatListPageController *controller() { return &m_controller; }
    ChatListView *listView() const { return m_list; }

private:
    void refresh();
    void openRow(int row);

    ChatListPageController m_controller;
    ChatListView *m_list = nullptr;
};

} // namespace mobile
