#pragma once
#include "features/chat/chat_list_page_controller.h"
#include "widgets/placeholder_page.h"

namespace mobile {

// The mobile conversation list, the first tab of the shell. It registers its
// ChatListPageController while it exists. (Its rows come with the mobile chat pages.)
class ChatListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ChatListPage(QWidget *parent = nullptr);
    ~ChatListPage() override;

    ChatListPageController *controller() { return &m_controller; }

private:
    ChatListPageController m_controller;
};

} // namespace mobile
