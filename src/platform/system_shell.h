#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

// Opening a file or a web address with the system's default handler and ending the
// program. Replaceable, so that tests can see what would have been opened without starting
// anything.
class SystemShell
{
public:
    virtual ~SystemShell() = default;
    // True when the system accepted the file.
    virtual bool openFile(const QString &path) = 0;
    // Opens the file with its application; `refused` runs later when none took it. By
    // default, when openFile() is refused.
    virtual void openFileChecked(const QString &path, std::function<void()> refused)
    {
        if (!openFile(path) && refused)
            refused();
    }
    // Hands a web address to the browser; true when the system accepted it.
    virtual bool openUrl(const QUrl &url) = 0;
    // Hands a web address to the browser; `refused` runs later when none took it. By default,
    // when openUrl() is refused.
    virtual void openUrlChecked(const QUrl &url, std::function<void()> refused)
    {
        if (!openUrl(url) && refused)
            refused();
    }
    // Ends the program with `code` once control returns to the event loop.
    virtual void exitProcess(int code) = 0;

    // The shell in use (the desktop one unless a test installed another).
    static SystemShell &current();
    // Installs a shell (ownership taken); nullptr restores the desktop one.
    static void install(std::unique_ptr<SystemShell> shell);
};

// The desktop's handlers (QDesktopServices) and the application's event loop.
class DesktopSystemShell : public SystemShell
{
public:
    bool openFile(const QString &path) override;
    // Through systemopener::openFile, which learns whether an application took it.
    void openFileChecked(const QString &path, std::function<void()> refused) override;
    bool openUrl(const QUrl &url) override;
    // Through systemopener::openUrl, which learns whether a browser took it.
    void openUrlChecked(const QUrl &url, std::function<void()> refused) override;
    void exitProcess(int code) override;
};

// Records what was asked and does nothing: for tests.
class FakeSystemShell : public SystemShell
{
public:
    bool openFile(const QString &path) override
    {
        opened.append(path);
        return openResult;
    }
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return openResult;
    }
    void exitProcess(int code) override { exitCodes.append(code); }

    QStringList opened;
    QList<QUrl> openedUrls;
    QList<int> exitCodes;
    bool openResult = true;
};
