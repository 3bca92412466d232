#include "features/contacts/add_friend_page.h"


AddFriendPage::AddFriendPage(QWidget *parent) : PlaceholderPage(QStringLiteral("添加好友"), true, QString(), parent)
{
    setObjectName(QStringLiteral("AddFriendPage"));
}
