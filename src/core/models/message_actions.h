#pragma once
// What the message menus offer for one message and the frames and names their actions
// need. Shared by the desktop menu and the mobile one; no view code here.
#include "core/models/message_model.h"
#include "utils/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace MessageActions {

// Action ids in menu order.
inline constexpr const char *Reply = "reply";
inline constexpr const char *Copy = "copy";
inline constexpr const char *CopyImage = "copy_image";
inline constexpr const char *Delete = "delete";
inline constexpr const char *Recall = "recall";
inline constexpr const char *Forward = "forward";
inline constexpr const char *SaveAs = "save_as";
inline constexpr const char *OpenFolder = "open_folder";
inline constexpr const char *MultiSelect = "multi_select";
inline constexpr const char *CancelUpload = "cancel_upload";
inline constexpr const char *CancelDownload = "cancel_download";

// A message can be recalled by its sender for five whole minutes after its timestamp.
inline constexpr qint64 kRecallMinutes = 5;

// The actions offered for `message`, in menu order, judged once at `nowMs`.
QList<QString> actionsFor(const MessageModel &message, qint64 myUid, qint64 nowMs);
// The mobile menu's actions: reply, copy (text), delete, recall (own, under five minutes),
// forward, multi_select. A file message whose payload object says "failed" gets delete
// alone; one that says "uploading" gets cancel_upload alone.
QList<QString> mobileActionsFor(const MessageModel &message, qint64 myUid, qint64 nowMs);
// What "copy" puts on the clipboard: the content text when it holds more than blanks, else
// the payload object's "content" when that does, else the whole payload text.
QString extractText(const MessageModel &message);
// The Chinese label of an action id ("回复", "复制文本", ...).
QString label(const QString &action);
bool canRecall(const MessageModel &message, qint64 myUid, qint64 nowMs);
// {"type": "RECALL_PRIVATE" (receiver set) or "RECALL_GROUP", "data": {"convId", "msgId"}}.
Json recallFrame(const MessageModel &message);

// A drive path ("C:\", "C:/"), a network path ("\\") or an absolute Unix path.
bool looksLikePath(const QString &text);
// The text itself when it is an http(s)/file URL or a path, else its first piece (split
// at white space) that is such a URL; empty for none.
QString extractFirstUrlOrPath(const QString &text);
// Where "save as" and "copy image" take the message's media from: its content's first
// URL or path. Local paths and file URLs are honoured only for the user's own messages
// (a peer's text may name any file on this machine); empty for none.
QString pickSaveSource(const MessageModel &message, bool own);
// The name the save dialog proposes: the source's last path segment (1 to 80
// characters), else "file_" + the message id; ".png" / ".mp4" / ".dat" added when the
// name has no dot.
QString suggestFileName(const MessageModel &message, const QString &source);
// A source that names a local file: a file:/// URL or a path that is not http(s). The
// local path, or empty.
QString localPathOf(const QString &source);

} // namespace MessageActions
