#pragma once
// What a message row shows besides its bubble, for both interfaces: the delivery mark of
// one's own messages and who the sender is. No view code here.
#include "core/models/conversation.h"
#include "core/models/message_model.h"

#include <QString>

namespace messagerow {

// Own messages outside group conversations only ("发送中", a red mark, "未读", "已读").
enum class Delivery { None, Sending, Failed, Unread, Read };
Delivery deliveryOf(const MessageModel &message, const Conversation &conv, qint64 myUid);
// "发送中", "failed" (the error mark), "未读", "已读" or empty.
QString deliveryText(Delivery delivery);

// A member's nickname in a group; "用户" when the member or the nickname is unknown.
QString groupNickname(qint64 groupId, qint64 uid);

struct Sender
{
    QString name;   // what the letter avatar is drawn from (avatarname::person)
    QString avatar; // an address, or empty
};
// The sender's avatar as both interfaces' rows show it: one's own nickname and picture; a
// friend's remark, else name, and picture (the member's picture when the friend has none);
// another member's group nickname and picture; a stranger's conversation name; else "用户".
// An empty remark or name counts as none.
Sender senderOf(const MessageModel &message, const Conversation &conv, qint64 myUid);

} // namespace messagerow
