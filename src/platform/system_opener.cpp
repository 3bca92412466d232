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

bool systemopener::openFolder(const QString &path)
{
    if (handler())
        return handler()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void systemopener::openFile(const QString &path, std::function<void()> refused)
{
    QString program = fileOpener();
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
    if (program.isEmpty()) {
        // Qt only reports whether it handed the file on (on Linux without xdg-open: whether it
        // found a browser).
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            later(std::move(refused));
        return;
    }
    // The opener may stay until the application it started ends (a plain X session): it is
    // waited for by nobody, and freed when it exits. Its status: 0 opened, else not
    // (3: no application for the type, 4: the application failed).
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto once = std::make_shared<std::function<void()>>(std::move(refused));
    QObject::connect(process, &QProcess::finished, process, [process, once](int code, QProcess::ExitStatus status) {
        if (code != 0 || status != QProcess::NormalExit) {
            qDebug().noquote() << "[open] ❌ 打开文件失败, 退出码" << code;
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

void systemopener::setHandler(Handler h) { handler() = std::move(h); }

void systemopener::setFileOpener(const QString &program) { fileOpener() = program; }
