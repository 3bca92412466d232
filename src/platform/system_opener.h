#pragma once
// Hands files and folders to the desktop's default handler (the file manager for a folder).
#include <QString>
#include <functional>

namespace systemopener {

// Opens the local folder with the system; false when the system reports failure.
bool openFolder(const QString &path);

// Tests replace the system call; an empty function restores it.
using Handler = std::function<bool(const QString &path)>;
void setHandler(Handler handler);

} // namespace systemopener
