#pragma once
// Messages a full disk kept from the database until the process ended: written to the
// user's runtime folder (memory-backed on most systems, so not on the full disk) and stored
// at the next sign-in of the same user. One record (a JSON value) per line; the file is the
// owner's alone and bounded in size.
#include "core/models/message_model.h"
#include "utils/json.h"

#include <QList>
#include <QString>

namespace unsavedspill {

inline constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;

// "<runtime folder>/jixun/unsaved-<uid>.jsonl" ("" when there is no private runtime folder).
QString path(qint64 uid);
// Writes `records` in their order, as many as fit in kMaxBytes (later ones are left out and
// logged); adds to a file an earlier run left. How many were written, -1 when no file could
// be written at all.
qsizetype save(qint64 uid, const QList<Json> &records);
// The records kept for `uid`, in their order, and the file is gone; lines that are no JSON
// (a file cut short) are skipped. Nothing from a file over the bound or not a regular file.
QList<Json> take(qint64 uid);

// The record of kept messages: each as the chat store holds it by then (read, recalled),
// else as given, with its peer (0: a group; -1: worked out from the message).
Json record(const QList<MessageModel> &messages, qint64 peerUid);
// Stores what an earlier run kept for `uid` (signed in, its database open): each message
// not stored yet, its conversation made when missing and shown with its newest message.
// While the database still refuses, the file keeps them.
void recover(qint64 uid);

} // namespace unsavedspill
