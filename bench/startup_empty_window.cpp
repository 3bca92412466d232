// The reference of startup_bench: an empty Qt Widgets window (one label in a QApplication),
// built in this tree and watched for its first frame the way the client's window is.
#include "app/first_frame.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("霁讯"));
    label.resize(980, 720);
    FirstFrame::watch(&label);
    label.show();
    return app.exec();
}
