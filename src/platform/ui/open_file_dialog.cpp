#include "platform/ui/open_file_dialog.h"

#include "platform/ui/file_dialog_run.h"

#include <QFileDialog>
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

namespace {
QFileDialog *openDialog(QWidget *parent, const QString &title, const QString &filter, QFileDialog::FileMode mode)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    auto *dlg = new QFileDialog(parent, title, dir, filter);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(mode);
    return dlg;
}
} // namespace

QCoro::Task<QString> OpenFileDialog::getOpenPath(QWidget *parent, QString title, QString filter)
{
    co_return co_await runFileDialog(openDialog(parent, title, filter, QFileDialog::ExistingFile));
}

QCoro::Task<QStringList> OpenFileDialog::getOpenPaths(QWidget *parent, QString title, QString filter)
{
    co_return co_await runFileDialogPaths(openDialog(parent, title, filter, QFileDialog::ExistingFiles));
}
