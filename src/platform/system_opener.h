#pragma once
// Hands files, folders and web addresses to the desktop's default handler (the file manager
// for a folder, the browser for an address).
#include <QString>
#include <QUrl>
#include <functional>

namespace systemopener {

// Opens the local folder with the system. `refused` runs later on this thread when the system
// could not open it, as for openFile.
void openFolder(const QString &path, std::function<void()> refused);

// Opens the local file with the application the system has for its type. `refused` runs
// later on this thread when none took it: no application for the type, or none could
// start. On Linux the opener ("xdg-open") runs as a child process whose exit status tells,
// never waited for here; elsewhere the system's answer is immediate.
void openFile(const QString &path, std::function<void()> refused);

// Hands the web address to the browser; `refused` as for openFile.
void openUrl(const QUrl &url, std::function<void()> refused);

// Tests replace the system call for folders; an empty function restores it.
using Handler = std::function<bool(const QString &path)>;
void setHandler(Handler handler);
// Tests name another opener program for files, folders and addresses (given the target as its
// one argument); empty restores "xdg-open".
void setFileOpener(const QString &program);

} // namespace systemopener
