#include "platform/ui/save_file_dialog.h"

#include "platform/ui/file_dialog_run.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace {
SaveFileDialog *g_override = nullptr;
}

SaveFileDialog &SaveFileDialog::instance()
{
    static SaveFileDialog system;
    return g_override ? *g_override : system;
}

void SaveFileDialog::setInstance(SaveFileDialog *dialog) { g_override = dialog; }

QCoro::Task<QString> SaveFileDialog::getSavePath(QWidget *parent, QString title, QString proposedName, QString suffix)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    auto *dlg = new QFileDialog(parent, title, QDir(dir).filePath(proposedName),
                                suffix.toUpper() + QStringLiteral(" (*.") + suffix + u')');
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setDefaultSuffix(suffix);
    co_return co_await runFileDialog(dlg);
}

QCoro::Task<QString> runFileDialog(QFileDialog *dialog)
{
    QPointer<QFileDialog> dlg(dialog);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->open();
    auto wait = qCoro(dlg.data(), &QFileDialog::finished);
    const auto result = co_await std::move(wait);
    if (!dlg || result != QDialog::Accepted)
        co_return QString();
    const QStringList files = dlg->selectedFiles();
    co_return files.isEmpty() ? QString() : files.first();
}
