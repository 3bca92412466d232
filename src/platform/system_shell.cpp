/*
 * Routes requests to open things or to exit through one replaceable shell. The desktop shell's
 * plain open methods return Qt's immediate answer, while the checked ones go through systemopener
 * and report a refusal by callback.
 */
#include "platform/system_shell.h"

#include "platform/system_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {
std::unique_ptr<SystemShell> &installed()
{
    static std::unique_ptr<SystemShell> shell;
    return shell;
}
} // namespace

SystemShell &SystemShell::current()
{
    static DesktopSystemShell desktop;
    return installed() ? *installed() : desktop;
}

// Destroys the shell installed before, so a reference obtained from current() must not be kept
// across this call.
void SystemShell::install(std::unique_ptr<SystemShell> shell) { installed() = std::move(shell); }

bool DesktopSystemShell::openFile(const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

void DesktopSystemShell::openFileChecked(const QString &path, std::function<void()> refused)
{
    systemopener::openFile(path, std::move(refused));
}

bool DesktopSystemShell::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

void DesktopSystemShell::openUrlChecked(const QUrl &url, std::function<void()> refused)
{
    systemopener::openUrl(url, std::move(refused));
}

void DesktopSystemShell::exitProcess(int code) { QCoreApplication::exit(code); }
