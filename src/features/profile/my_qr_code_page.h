#pragma once
#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QWidget>

class MobileButton;
class QLabel;

// The signed-in user's own card: the QR code of "im-velmora://user?uid=<uid>" with the
// avatar in its centre, the avatar and nickname under it, and a button that saves the
// card into the photo album "Velmora".
class MyQRCodePage : public QWidget
{
    Q_OBJECT
public:
    explicit MyQRCodePage(QWidget *parent = nullptr);

    // The payload of a user's card.
    static QString buildDeepLink(qint64 uid);
    // The card as PNG bytes (what is saved).
    QByteArray cardPng() const;
    QWidget *card() const { return m_card; }
    QLabel *nicknameLabel() const { return m_name; }
    MobileButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }
    bool showsDefaultAvatar() const { return m_defaultAvatar; }

    QCoro::Task<void> saveToAlbum();

    static constexpr const char *kAlbum = "Velmora";

private:
    void refresh();
    QCoro::Task<void> loadAvatar(QString url);

    QWidget *m_card;
    QLabel *m_code;
    QLabel *m_avatar;
    QLabel *m_name;
    MobileButton *m_save;
    QPixmap m_avatarPicture;
    bool m_defaultAvatar = true;
    bool m_saving = false;
};
