#pragma once
// Hands files and folders to the desktop's default handler (the file manager for a folder).
#include <QString>
#include <functional>

namespace systemopener {

// Opens the local folder with the system; false when the system reports failure.
bool openFolder(const QString &path);

// Opens the local file with the application the system has for its type. `refused` runs
// later on this thread when none took it: no application for the type, or none could
// start. On Linux the opener ("xdg-open") runs as a child process whose exit status tells,
// never waited for here; elsewhere the system's answer is immediate.
void openFile(const QString &path, std::function<void()> refused);

// Tests replace the system call; an empty function restores it.
using Handler = std::function<bool(const QString &path)>;
void setHandler(Handler handler);
// Tests name another opener program for openFile (given the path as its one argument);
// empty restores "xdg-open".
void setFileOpener(const QString &program);

} // namespace systemopener
