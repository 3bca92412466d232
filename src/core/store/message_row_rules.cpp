/*
 * Works out what a row shows beside the bubble from the message, its conversation and the
 * signed-in uid. Names and pictures are read from the stores' caches at each call and nothing is
 * kept here, so a row must ask again after a store changes.
 */
#include "core/store/message_row_rules.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/avatar_names.h"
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
    // Sent but not yet Read is what the sender sees as "未读".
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
        // With no default label, a compiler can warn when a new Delivery value has no text.
        break;
    }
    return {};
}

QString groupNickname(qint64 groupId, qint64 uid)
{
    const Json *member = GroupStore::instance().findMember(groupId, uid);
    const QString nick = member ? json::str(*member, "nickname") : QString();
    return nick.isEmpty() ? QStringLiteral("用户") : nick;
}

Sender senderOf(const MessageModel &m, const Conversation &conv, qint64 myUid)
{
    // Returns before the lookups, so one's own nickname in the group is not used.
    if (m.fromUid == myUid)
        return {avatarname::person(myUid, QStringLiteral("用户")), AuthStore::instance().avatar()};
    QString known, avatar;
    if (conv.type == ConversationType::Group) {
        const Json *member = GroupStore::instance().findMember(conv.targetId, m.fromUid);
        known = groupNickname(conv.targetId, m.fromUid);
        if (member)
            avatar = json::str(*member, "avatar");
    } else {
        known = conv.name.trimmed().isEmpty() ? QStringLiteral("用户") : conv.name.trimmed();
    }
    // Read in place: a friend's record can hold a megabyte name, and every row asks.
    const QMap<qint64, Json> &friends = FriendStore::instance().friends();
    // Runs for groups too, after the member's picture is set: member "a.png" with friend "" keeps
    // "a.png", with friend "b.png" gives "b.png". A sender outside a group who is no friend keeps
    // an empty avatar.
    if (const auto f = friends.constFind(m.fromUid); f != friends.cend()) {
        if (const QString own = json::str(*f, "avatar"); !own.isEmpty())
            avatar = own;
    }
    return {avatarname::person(m.fromUid, known), avatar};
}

} // namespace messagerow
