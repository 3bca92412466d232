#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class MobileButton;

// The phone's half of a desktop QR sign-in: tells the server the code was scanned, asks
// whether the computer may sign in, and sends the answer (accept=1 or accept=0, as form
// fields). An answer the server accepts closes the page; the close cross sends nothing.
class PcLoginConfirmPage : public QWidget
{
    Q_OBJECT
public:
    explicit PcLoginConfirmPage(QString qrId, QWidget *parent = nullptr);

    QString qrId() const { return m_qrId; }
    MobileButton *allowButton() const { return m_allow; }
    MobileButton *refuseButton() const { return m_refuse; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<void> confirm(bool accept);

private:
    QCoro::Task<void> notifyScan();
    void setBusy(bool busy);

    QString m_qrId;
    MobileButton *m_allow;
    MobileButton *m_refuse;
    bool m_busy = false;
};
