#pragma once
#include <QCoro/QCoroTask>
#include <QString>

class QFileDialog;

// Opens `dialog` window-modal without blocking the event loop and waits for it: the first
// chosen path, or an empty text when it was cancelled or went away. The dialog is deleted
// afterwards.
QCoro::Task<QString> runFileDialog(QFileDialog *dialog);
