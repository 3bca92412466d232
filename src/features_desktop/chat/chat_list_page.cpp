#include "features_desktop/chat/chat_list_page.h"

#include "features_desktop/root/desktop_second_column_header.h"
#include "widgets/list_column_body.h"

#include <QVBoxLayout>

ChatListPage::ChatListPage(OpenConversation onOpenConversation, QWidget *parent)
    : QWidget(parent), m_onOpenConversation(std::move(onOpenConversation))
{
    setObjectName(QStringLiteral("ChatListPage"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new DesktopSecondColumnHeader(this));
    lay->addWidget(new ListColumnBody(QStringLiteral("暂无会话"), this), 1);
}
