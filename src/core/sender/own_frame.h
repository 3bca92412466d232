#pragma once
// The frame of an own message as it goes on the link. A long one (a text or a quote of
// megabytes, or a forwarded copy of one) is built on a worker, where it is also measured:
// every receiver running this program refuses a frame past what the link carries.
#include "utils/json.h"

#include <QByteArray>
#include <QString>

namespace ownframe {

// From here on (UTF-16 units of a text, a quote or a payload) a frame is built on a worker.
// Below it a frame cannot come near the bound: at most 6 bytes per unit escaped.
inline constexpr qsizetype kLongUnits = 64 * 1024;

// The encoded frame; empty when it is longer than the link carries.
QByteArray encoded(const Json &frame);

// What the user is told of a message too long for the link; the sender's wording or the
// forward's.
inline QString tooLongToSend() { return QStringLiteral("消息过长，无法发送"); }
inline QString tooLongToForward() { return QStringLiteral("消息过长，无法转发"); }

} // namespace ownframe
