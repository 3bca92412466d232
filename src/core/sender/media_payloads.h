#pragma once
// The one place where the payloads of media messages are built: as stored before the
// upload (with the local-only members) and as sent once the file is in the object store.
#include "utils/json.h"

#include <QString>

namespace MediaPayloads {

// Members that only this machine's database holds; never sent to a peer nor backed up.
// "localPath" is the downloaded file of a file message (MessageFiles).
inline constexpr const char *kLocalOnly[] = {"uploading", "progress", "failed", "localPath"};

// Stored before the upload: "content" is the local path (or "memory://" + msgId).
Json localImage(const QString &content, const QString &name, qint64 width, qint64 height);
Json localVideo(const QString &path, const QString &name, qint64 size);
Json localVoice(const QString &path, qint64 durationSeconds);
Json localFile(const QString &path, const QString &name, qint64 size);

// The payload sent after an upload of `type` ("image", "video", "voice", "file"):
// "content", "name", "size", "type", then the members `extra` holds for that type
// (voice "duration"; image and video "width"/"height"; video "cover") and "burnSeconds".
// Null members of `extra` are left out.
Json sent(const QString &type, const QString &url, const QString &name, qint64 size, const Json &extra);
// The payload of a pasted image once uploaded (no "type").
Json sentPastedImage(const QString &url, const QString &name, qint64 size, qint64 width, qint64 height,
                     qint64 burnSeconds);

// Adds "burnSeconds" when the conversation burns messages (> 0).
void addBurn(Json &payload, qint64 burnSeconds);
// Removes the local-only members.
void stripLocal(Json &payload);
// Whether a stored media payload still points at a local file: its upload has not
// finished ("uploading" true or "failed" true).
bool isUnfinishedUpload(const Json &payload);

} // namespace MediaPayloads
