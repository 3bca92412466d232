#pragma once
// Where the file of one file message lives on this machine. Each message gets its own
// path in the download folder ("report (2).pdf" when "report.pdf" is taken), remembered in
// the message's payload under a member that only this machine writes: it is stripped from
// everything that arrives (frames, synced history, restored backups) and from everything
// that leaves (forwards, backups), and honoured only when it points into the folder.
// Shared by the desktop and mobile file bubbles.
#include "utils/json.h"

#include <QSet>
#include <QString>

namespace MessageFiles {

// The payload member that remembers the message's downloaded file.
inline constexpr const char *kLocalPathKey = "localPath";

// The longest file name saved, in UTF-8 bytes: the file system's 255 less the ".part" the
// name carries while it downloads.
inline constexpr int kMaxNameBytes = 255 - 5;

// Beyond any file a chat carries (senders stop far below): a "size" past it is a peer's
// invention, shown as sizeBeyondText() instead of a long figure.
inline constexpr qint64 kMaxShownFileBytes = qint64(1) << 40;
// "超过 1 TB" for a size past kMaxShownFileBytes, else empty.
QString sizeBeyondText(qint64 bytes);

// Downloads/澄话 (cleaned, not created); empty when the platform has no Downloads folder.
QString downloadFolder();

// A peer's file name as it may be saved: its last path element only, without control or
// bidirectional format characters (a U+202E would show "evil\u202Efdp.exe" as a PDF),
// and cut to kMaxNameBytes keeping its extension. "file" when nothing is left.
QString safeName(const QString &name);

// The remembered path of a payload when it lies inside the download folder, else empty.
QString ownPath(const Json &payload);
QString ownPath(const QString &payloadText);
// The file this machine holds for a file message, empty when none: the one its download
// left (the remembered path), or for a message the user sent, a file of its name in the
// download folder.
QString heldFile(const Json &payload, const QString &name, bool own);

// A file already in the download folder that a message naming `name` and `size` bytes
// left there: the safe base name or one of its numbered copies ("stem (2).ext", ...) of
// exactly that size. For messages whose remembered path was stripped (a restored
// backup): found in our own folder, never taken from the backup. Empty when none, or
// when the name is empty or `size` is not positive. Any thread.
QString findInFolder(const QString &name, qint64 size);

// A path in the download folder for a new download of `name`: the safe base name, or
// "stem (2).ext", "stem (3).ext", ... when a file, its ".part" or a running download
// (`reserved`) already holds it. Empty when there is no folder.
QString freePath(const QString &name, const QSet<QString> &reserved = {});

// Files that run code when opened: by extension (case-insensitive) or by the execute bit.
bool isExecutable(const QString &path);
// Opens the file with the system; an executable opens its folder instead. When the
// system has no application for it, the user is told (a toast on either interface).
void openDownloaded(const QString &path);

// Removes the remembered path from a payload that came from outside. The text form is
// returned unchanged when it holds no such member.
bool strip(Json &payload);
QString stripText(const QString &payloadText);
// The payload text with the path remembered (for the message's own row).
QString withPath(const QString &payloadText, const QString &path);

} // namespace MessageFiles
