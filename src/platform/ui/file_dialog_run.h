#pragma once
#include <QCoro/QCoroTask>
#include <QString>

class QFileDialog;

// Opens `dialog` (window-modal, deleted on close) without blocking the event loop and
// waits for it: the first chosen path, or an empty text when it was cancelled.
QCoro::Task<QString> runFileDialog(QFileDialog *dialog);
