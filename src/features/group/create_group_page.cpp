#include "features/group/create_group_page.h"

CreateGroupPage::CreateGroupPage(QWidget *parent) : PlaceholderPage(QStringLiteral("发起群聊"), true, QString(), parent)
{
    setObjectName(QStringLiteral("CreateGroupPage"));
}
