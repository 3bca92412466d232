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

QCoro::Task<QString> OpenFileDialog::getOpenPath(QWidget *parent, QString title, QString filter)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    auto *dlg = new QFileDialog(parent, title, dir, filter);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(QFileDialog::ExistingFile);
    co_return co_await runFileDialog(dlg);
}
