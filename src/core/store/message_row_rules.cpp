#include "core/store/message_row_rules.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"

namespace messagerow {

Delivery deliveryOf(const MessageModel &m, const Conversation &conv, qint64 myUid)
{
    if (m.fromUid != myUid || conv.type == ConversationType::Group)
        return Delivery::None;
    if (m.status == MessageStatus::Sending)
        return Delivery::Sending;
    if (m.status == MessageStatus::Failed)
        return Delivery::Failed;
    if (m.status == MessageStatus::Sent)
        return Delivery::Unread;
    if (m.status == MessageStatus::Read)
        return Delivery::Read;
    return Delivery::None;
}

QString deliveryText(Delivery d)
{
    switch (d) {
    case Delivery::Sending:
        return QStringLiteral("发送中");
    case Delivery::Failed:
        return QStringLiteral("failed");
    case Delivery::Unread:
        return QStringLiteral("未读");
    case Delivery::Read:
        return QStringLiteral("已读");
    case Delivery::None:
        break;
    }
    return {};
}

QString groupNickname(qint64 groupId, qint64 uid)
{
    const std::optional<Json> member = GroupStore::instance().findMember(groupId, uid);
    const QString nick = member ? json::str(*member, "nickname") : QString();
    return nick.isEmpty() ? QStringLiteral("用户") : nick;
}

Sender mobileSenderOf(const MessageModel &m, const Conversation &conv, qint64 myUid)
{
    if (m.fromUid == myUid)
        return {AuthStore::instance().nickname(), AuthStore::instance().avatar()};
    if (conv.type == ConversationType::Group) {
        const std::optional<Json> member = GroupStore::instance().findMember(conv.targetId, m.fromUid);
        return {groupNickname(conv.targetId, m.fromUid), member ? json::str(*member, "avatar") : QString()};
    }
    const std::optional<Json> f = FriendStore::instance().friendRecord(m.fromUid);
    if (!f)
        return {QStringLiteral("用户"), {}};
    QString name = json::str(*f, "remark");
    if (name.isEmpty())
        name = json::str(*f, "name");
    if (name.isEmpty())
        name = QStringLiteral("用户");
    return {name, json::str(*f, "avatar")};
}

} // namespace messagerow
