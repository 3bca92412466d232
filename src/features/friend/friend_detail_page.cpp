#include "features/friend/friend_detail_page.h"

FriendDetailPage::FriendDetailPage(qint64 userId, QWidget *parent)
    : PlaceholderPage(QStringLiteral("详细资料"), true, QStringLiteral("用户 ID：%1").arg(userId), parent), m_userId(userId)
{
    setObjectName(QStringLiteral("FriendDetailPage"));
}
