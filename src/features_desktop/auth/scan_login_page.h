#pragma once
#include <QWidget>

class QLabel;

// Desktop sign-in by scanning a QR code with a signed-in phone.
class ScanLoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit ScanLoginPage(QWidget *parent = nullptr);

private:
    QLabel *m_qr = nullptr;
    QLabel *m_hint = nullptr;
};
