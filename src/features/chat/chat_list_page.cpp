#include "features/chat/chat_list_page.h"

namespace mobile {

ChatListPage::ChatListPage(QWidget *parent) : PlaceholderPage(QStringLiteral("消息"), false, QString(), parent)
{
    setObjectName(QStringLiteral("MobileChatListPage"));
    m_controller.scrollToFirstUnread = [] {};
    ChatListPageController::install(&m_controller);
}

ChatListPage::~ChatListPage() { ChatListPageController::uninstall(&m_controller); }

} // namespace mobile
