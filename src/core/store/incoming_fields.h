#pragma once
// The checks a received message passes before it is stored: its id, its time, its payload
// and its quote. What fails them is not a message we can show.
#include "utils/json.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace incoming {

// The first instant past the year 2100 (UTC, ms): a later time is no real message's.
// Nothing is compared with this machine's clock, which may be wrong.
inline constexpr qint64 kTimestampEndMs = 4133980800000LL;

// A message id: a text of 1 to 20 decimal digits, or a positive integer (taken in its text
// form). None for anything else.
std::optional<QString> messageId(const Json &value);

// A time in milliseconds that a message can carry: above 0 and before kTimestampEndMs.
inline bool timestampValid(qint64 ms) { return ms > 0 && ms < kTimestampEndMs; }

// The payload as an object: an object, or a text holding one. None for anything else.
std::optional<Json> payloadObject(const Json &value);

// A quote as its JSON text: an object, or a text holding one, whose "msg_id" is a message
// id. None for anything else, a quote that names no message included.
std::optional<QString> replyRef(const Json &value);

} // namespace incoming
