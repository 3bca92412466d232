#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QFileDialog;

// Opens `dialog` window-modal without blocking the event loop and waits for it: the first
// chosen path, or an empty text when it was cancelled or went away. The dialog is deleted
// afterwards.
QCoro::Task<QString> runFileDialog(QFileDialog *dialog);
// The same, with every chosen path (empty when cancelled).
QCoro::Task<QStringList> runFileDialogPaths(QFileDialog *dialog);
