#pragma once
// The local copy of an outgoing message comes first: a message that cannot be stored is
// not sent either (the peer would have what this machine never shows again).
#include "core/models/message_model.h"

#include <QCoro/QCoroTask>

namespace localcopy {

// Awaits the store of the local copy. False when it failed: the user is told (a full disk:
// "存储空间不足，消息未发送"), and the caller sends nothing.
QCoro::Task<bool> stored(QCoro::Task<MessageModel> store);

} // namespace localcopy
