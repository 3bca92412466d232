/*
 * Asks the user for files to open, through the desktop portal where it can and through Qt's own
 * dialog otherwise. Both methods take the same path: an answer from the portal stands, even an
 * empty one, and only a missing value leads on to openDialog() and the awaited run of Qt's dialog.
 * Callers reach them through instance(), which prefers an installed override to the built-in
 * object.
 */
#include "platform/ui/open_file_dialog.h"

#include "platform/ui/file_dialog_run.h"
#include "platform/ui/portal_file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {
OpenFileDialog *g_override = nullptr;
}

OpenFileDialog &OpenFileDialog::instance()
{
    static OpenFileDialog system;
    return g_override ? *g_override : system;
}

void OpenFileDialog::setInstance(OpenFileDialog *dialog) { g_override = dialog; }

QString OpenFileDialog::imageFilter()
{
    return QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)");
}

QString OpenFileDialog::mediaFilter()
{
    static const char *const kExt[] = {"png", "jpg", "jpeg", "webp", "bmp", "gif",
                                       "mp4", "mov", "m4v", "3gp", "avi", "flv", "mkv"};
    QStringList globs;
    for (const char *e : kExt) {
        const QString ext = QLatin1String(e);
        // png gives *.png and *.PNG; a mixed form such as *.Png is not added.
        globs << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
    }
    return QStringLiteral("图片和视频 (%1)").arg(globs.join(u' '));
}

namespace {
QFileDialog *openDialog(QWidget *parent, const QString &title, const QString &filter, QFileDialog::FileMode mode)
{
    // The folder goes in as a folder, never as the dialog's start path: a start path that
    // is no folder becomes the name box's text.
    auto *dlg = new QFileDialog(parent, title, QString(), filter);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(mode);
    dlg->setDirectory(fileDialogFolder(QStandardPaths::PicturesLocation));
    return dlg;
}
} // namespace

QCoro::Task<QString> OpenFileDialog::getOpenPath(QWidget *parent, QString title, QString filter)
{
    if (portal::fileChooserAvailable()) {
        // The parent may be deleted while the portal's chooser is open. The guard tells that case
        // from a null parent, which is allowed, so no Qt dialog is built on a dead pointer.
        const QPointer<QWidget> guard(parent);
        auto ask = portal::openFiles(parent, title, filter, false);
        if (const std::optional<QStringList> picked = co_await std::move(ask))
            co_return picked->isEmpty() ? QString() : picked->constFirst();
        if (parent && !guard)
            co_return QString();
    }
    co_return co_await runFileDialog(openDialog(parent, title, filter, QFileDialog::ExistingFile));
}

QCoro::Task<QStringList> OpenFileDialog::getOpenPaths(QWidget *parent, QString title, QString filter)
{
    // The desktop's chooser where its portal runs; Qt's dialog otherwise (or when it failed).
    if (portal::fileChooserAvailable()) {
        const QPointer<QWidget> guard(parent);
        auto ask = portal::openFiles(parent, title, filter, true);
        // A cancel arrives as a present but empty list and ends here; testing for an empty list
        // instead would open a second dialog after each cancel.
        if (const std::optional<QStringList> picked = co_await std::move(ask))
            co_return *picked;
        if (parent && !guard)
            co_return QStringList();
    }
    co_return co_await runFileDialogPaths(openDialog(parent, title, filter, QFileDialog::ExistingFiles));
}
