#include "platform/system_opener.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <utility>

namespace {
systemopener::Handler &handler()
{
    static systemopener::Handler h;
    return h;
}

QString &fileOpener()
{
    static QString program;
    return program;
}

// Later, never inside the caller (often a view handling a click).
void later(std::function<void()> refused)
{
    if (refused)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(refused));
}
} // namespace

namespace {

// Hands `target` (a path or an address) to the opener program, else to Qt.
void openWithSystem(const QString &target, const QUrl &url, std::function<void()> refused)
{
    QString program = fileOpener();
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
    if (program.isEmpty()) {
        // Qt only reports whether it handed the target on (on Linux without xdg-open: whether
        // it found a browser).
        if (!QDesktopServices::openUrl(url))
            later(std::move(refused));
        return;
    }
    // The opener may stay until the application it started ends (a plain X session): it is
    // waited for by nobody, and freed when it exits. Its status: 0 opened, else not
    // (3: no application for the type, 4: the application failed).
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto once = std::make_shared<std::function<void()>>(std::move(refused));
    QObject::connect(process, &QProcess::finished, process, [process, once](int code, QProcess::ExitStatus status) {
        if (code != 0 || status != QProcess::NormalExit) {
            qDebug().noquote() << "[open] ❌ 打开失败, 退出码" << code;
            later(std::exchange(*once, {}));
        }
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, once](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qDebug().noquote() << "[open] ❌ 无法启动打开程序";
        later(std::exchange(*once, {}));
        process->deleteLater();
    });
    process->start();
}

} // namespace

void systemopener::openFolder(const QString &path, std::function<void()> refused)
{
    if (handler()) {
        if (!handler()(path))
            later(std::move(refused));
        return;
    }
    openWithSystem(path, QUrl::fromLocalFile(path), std::move(refused));
}

void systemopener::openFile(const QString &path, std::function<void()> refused)
{
    openWithSystem(path, QUrl::fromLocalFile(path), std::move(refused));
}

void systemopener::openUrl(const QUrl &url, std::function<void()> refused)
{
    openWithSystem(url.toString(QUrl::FullyEncoded), url, std::move(refused));
}

void systemopener::setHandler(Handler h) { handler() = std::move(h); }

void systemopener::setFileOpener(const QString &program) { fileOpener() = program; }
