#include "platform/ui/save_file_dialog.h"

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
    QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QDir(dir).exists())
        dir = QDir::homePath();
    QPointer<QFileDialog> dlg = new QFileDialog(parent, title, QDir(dir).filePath(proposedName),
                                                suffix.toUpper() + QStringLiteral(" (*.") + suffix + u')');
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setDefaultSuffix(suffix);
    dlg->open();
    // The signal reaches the awaiter queued, through the dialog: the dialog must still be
    // there then (WA_DeleteOnClose would drop the call and leave this waiting for ever).
    const auto result = co_await qCoro(dlg.data(), &QFileDialog::finished);
    if (!dlg)
        co_return QString();
    const QStringList files = dlg->selectedFiles();
    dlg->deleteLater();
    if (result != QDialog::Accepted)
        co_return QString();
    co_return files.isEmpty() ? QString() : files.first();
}
