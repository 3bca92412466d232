#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class LetterAvatar;
class MobileButton;
class QLabel;
class SettingCell;
class FriendDetailBand;

// The profile page of one user, whoever that is (a friend, a stranger, a group member, the
// signed-in user), loaded from "/friend/detail". By relation it offers sending a message,
// adding the user, the remark, deleting, blocking and unblocking, the user's moments and a
// complaint. Deleting, blocking and unblocking end on the tab shell.
class FriendDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit FriendDetailPage(qint64 userId, QWidget *parent = nullptr);
    qint64 userId() const { return m_userId; }

    // The last loaded detail record (an empty object before the first load).
    const Json &record() const { return m_record; }
    bool isLoaded() const { return m_loaded; }
    qint64 shownUid() const;
    bool isOwnProfile() const;
    bool isFriend() const;
    bool isBlocked() const;
    QString title() const;

    QLabel *titleLabel() const { return m_title; }
    QLabel *nicknameLabel() const { return m_nickname; }
    QLabel *idLabel() const { return m_id; }
    SettingCell *remarkRow() const { return m_remarkRow; }
    SettingCell *deleteRow() const { return m_deleteRow; }
    SettingCell *blockRow() const { return m_blockRow; }
    SettingCell *momentsRow() const { return m_momentsRow; }
    SettingCell *complaintRow() const { return m_complaintRow; }
    MobileButton *mainButton() const { return m_main; }
    MobileButton *unblockButton() const { return m_unblock; }

    QCoro::Task<void> load();
    void sendMessage();
    QCoro::Task<void> addFriend();
    QCoro::Task<void> editRemark();
    QCoro::Task<void> deleteFriend();
    QCoro::Task<void> block();
    QCoro::Task<void> unblock();
    void openMoments();
    QCoro::Task<void> complain();
    void openAvatar();

private:
    void rebuild();
    QCoro::Task<void> changeBlock(bool blocking);

    qint64 m_userId;
    Json m_record = Json::object();
    bool m_loaded = false;
    FriendDetailBand *m_band = nullptr;
    LetterAvatar *m_avatar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_nickname = nullptr;
    QLabel *m_id = nullptr;
    QWidget *m_friendBlock = nullptr;
    SettingCell *m_remarkRow = nullptr;
    SettingCell *m_deleteRow = nullptr;
    SettingCell *m_blockRow = nullptr;
    QWidget *m_momentsGap = nullptr;
    SettingCell *m_momentsRow = nullptr;
    SettingCell *m_complaintRow = nullptr;
    MobileButton *m_main = nullptr;
    MobileButton *m_unblock = nullptr;
};
