#pragma once
#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// "无法发送" notice of the desktop chat (a refused dropped file and the reason).
class PCNotice
{
public:
    // Completes when the notice is closed; does nothing when `context` is gone or hidden.
    static QCoro::Task<void> showDialog(QWidget *context, QString message);
};
