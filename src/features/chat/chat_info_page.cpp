#include "features/chat/chat_info_page.h"

namespace mobile {

ChatInfoPage::ChatInfoPage(qint64 peerUid, QWidget *parent)
    : PlaceholderPage(QStringLiteral("聊天信息"), true, QString(), parent), m_peerUid(peerUid)
{
    setObjectName(QStringLiteral("ChatInfoPage"));
}

} // namespace mobile
