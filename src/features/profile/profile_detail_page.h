#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class LetterAvatar;
class QLabel;
class SettingCell;

// 个人资料: the user's avatar, nickname, login name (ID), phone (masked until its row is
// tapped) and the own QR code. It refreshes AuthStore from the server when it opens, after
// the nickname page closes and after an avatar change, and follows AuthStore.
class ProfileDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit ProfileDetailPage(QWidget *parent = nullptr);

    // Refreshes the signed-in user's nickname, avatar and phone from "/user/info"; absent
    // fields become empty. Nothing changes when the request fails or the user changed meanwhile.
    static QCoro::Task<void> loadUserInfo();

    SettingCell *avatarRow() const { return m_avatarRow; }
    SettingCell *nicknameRow() const { return m_nicknameRow; }
    SettingCell *idRow() const { return m_idRow; }
    SettingCell *phoneRow() const { return m_phoneRow; }
    SettingCell *qrRow() const { return m_qrRow; }
    QString nicknameText() const;
    QString phoneText() const;
    bool phoneVisible() const { return m_phoneVisible; }
    LetterAvatar *avatar() const { return m_avatar; }

private:
    void refresh();
    void togglePhone();
    void copyId();
    QCoro::Task<void> editNickname();
    void changeAvatar();

    SettingCell *m_avatarRow = nullptr;
    SettingCell *m_nicknameRow = nullptr;
    SettingCell *m_idRow = nullptr;
    SettingCell *m_phoneRow = nullptr;
    SettingCell *m_qrRow = nullptr;
    LetterAvatar *m_avatar = nullptr;
    QLabel *m_nickname = nullptr;
    QLabel *m_id = nullptr;
    QLabel *m_phone = nullptr;
    QLabel *m_eye = nullptr;
    bool m_phoneVisible = false;
};
