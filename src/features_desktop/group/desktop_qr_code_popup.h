#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;
class QrCard;

// The body of the QR popup: avatar and name, the QR card and "保存到本地".
class DesktopQrCodeBody : public QWidget
{
    Q_OBJECT
public:
    DesktopQrCodeBody(const QString &avatar, const QString &name, const QString &fileName, const QString &payload,
                      QWidget *parent = nullptr);

    QrCard *card() const { return m_card; }
    QPushButton *saveButton() const { return m_save; }
    QString fileName() const { return m_fileName; }
    // Renders the card and writes it as PNG where the user chooses.
    QCoro::Task<void> saveToFile();

private:
    QrCard *m_card;
    QPushButton *m_save;
    QString m_fileName;
    bool m_saving = false;
};

// A QR code with an avatar and a name in a desktop popup titled "群二维码", saved as a PNG
// file offered under `fileName`. Completes when the popup closes.
class DesktopQrCodePopup
{
public:
    static QCoro::Task<void> show(QWidget *context, QString avatar, QString name, QString fileName, QString payload);
};
