#pragma once
#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// The system's save-file dialog, asked without blocking the event loop. Tests install a fake.
class SaveFileDialog
{
public:
    virtual ~SaveFileDialog() = default;
    // The chosen path, or an empty text when the user cancelled. `suffix` is the only type
    // offered ("png").
    virtual QCoro::Task<QString> getSavePath(QWidget *parent, QString title, QString proposedName, QString suffix);

    static SaveFileDialog &instance();
    static void setInstance(SaveFileDialog *dialog); // not owned; nullptr restores the system one
};
