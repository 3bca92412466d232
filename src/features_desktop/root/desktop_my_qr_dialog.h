#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;
class LetterAvatar;
class QrCard;

// The signed-in user's card with the QR code another phone scans to add them, saved as PNG.
class DesktopMyQrDialog : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopMyQrDialog(QWidget *parent = nullptr);

    // The text every user card encodes.
    static QString userQrLink(qint64 uid);

    QrCard *qrCard() const { return m_qrCard; }
    QPushButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }
    // The QR card drawn at one image pixel per layout pixel, as PNG bytes.
    QByteArray cardPng() const;
    QCoro::Task<void> saveToFile();

private:
    QrCard *m_qrCard = nullptr;
    QPushButton *m_save = nullptr;
    bool m_saving = false;
};
