#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

// The system's open-file dialog for one file or several, asked without blocking the event loop.
// Tests install a fake.
class OpenFileDialog
{
public:
    virtual ~OpenFileDialog() = default;
    // The chosen path, or an empty text when the user cancelled. `filter` is a name filter
    // such as "图片 (*.png *.jpg)".
    virtual QCoro::Task<QString> getOpenPath(QWidget *parent, QString title, QString filter);
    // Several files at once, in the order the dialog lists them; empty when cancelled.
    virtual QCoro::Task<QStringList> getOpenPaths(QWidget *parent, QString title, QString filter);

    // The filter of pictures the client reads.
    static QString imageFilter();
    // Pictures and the videos the client sends, each extension in lower and upper case (the
    // dialogs match names case-sensitively on Linux).
    static QString mediaFilter();

    static OpenFileDialog &instance();
    static void setInstance(OpenFileDialog *dialog); // not owned; nullptr restores the system one
};
