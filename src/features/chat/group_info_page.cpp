#include "features/chat/group_info_page.h"

namespace mobile {

GroupInfoPage::GroupInfoPage(qint64 groupId, QWidget *parent)
    : PlaceholderPage(QStringLiteral("群聊信息"), true, QString(), parent), m_groupId(groupId)
{
    setObjectName(QStringLiteral("GroupInfoPage"));
}

} // namespace mobile
