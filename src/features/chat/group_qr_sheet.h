#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class QrCard;
class QPushButton;

// The group's QR code in a bottom sheet: handle, avatar and name, the code of the join link
// (220 px with the avatar at 48 px over its centre, on a white box with a 16 px margin),
// the hint and "保存到相册", which saves the white box as a PNG into the photo gallery.
class GroupQrSheet : public QWidget
{
    Q_OBJECT
public:
    GroupQrSheet(const QString &link, const QString &name, const QString &avatar, QWidget *parent = nullptr);

    QrCard *card() const { return m_card; }
    QPushButton *saveButton() const { return m_save; }
    // The box as PNG, written as "group_qrcode_<ms>.png" into the private temporary folder,
    // then copied into the gallery's album. Answers the gallery's copy, empty on failure.
    QCoro::Task<QString> save();

private:
    QrCard *m_card;
    QPushButton *m_save;
    bool m_saving = false;
};
