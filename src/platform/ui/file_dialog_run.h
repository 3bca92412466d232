#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStandardPaths>
#include <QStringList>

class QFileDialog;

// Opens `dialog` window-modal without blocking the event loop and waits for it: the first
// chosen path, or an empty text when it was cancelled or went away. The dialog is deleted
// afterwards.
QCoro::Task<QString> runFileDialog(QFileDialog *dialog);
// The same, with every chosen path (empty when cancelled).
QCoro::Task<QStringList> runFileDialogPaths(QFileDialog *dialog);

// Where a file dialog opens: the folder of what was last chosen in one (this run), else
// `preferred` (Pictures, Downloads), else the other of the two, else the home folder.
QString fileDialogFolder(QStandardPaths::StandardLocation preferred);
