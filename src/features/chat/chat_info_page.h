#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class LetterAvatar;
class QLabel;
class SwitchCell;
class SettingCell;

namespace mobile {

// The information page of a one-to-one chat, pushed by the room's "more" action: the peer,
// a tile that starts a group, the chat-record search, the pin and mute switches and the
// clearing of the records. It closes with {"convId", "msgId"} of a message picked in its
// search (passed on unchanged), or with nothing.
class ChatInfoPage : public QWidget
{
    Q_OBJECT
public:
    explicit ChatInfoPage(qint64 peerUid, QWidget *parent = nullptr);
    qint64 peerUid() const { return m_peerUid; }
    qint64 convId() const { return m_convId; }
    bool pinned() const { return m_pinned; }
    bool muted() const { return m_mute; }
    QLabel *nameLabel() const { return m_name; }
    SwitchCell *pinCell() const { return m_pinCell; }
    SwitchCell *muteCell() const { return m_muteCell; }
    SettingCell *searchCell() const { return m_searchCell; }
    SettingCell *clearCell() const { return m_clearCell; }

    QCoro::Task<void> togglePinned();
    QCoro::Task<void> toggleMute();
    QCoro::Task<void> writeSwitch(bool pinned, bool value);
    QCoro::Task<void> searchMessages();
    QCoro::Task<void> clearMessages();

private:
    void loadLocalConversation();
    void refreshPeer();

    qint64 m_peerUid;
    qint64 m_convId;
    bool m_pinned = false;
    bool m_mute = false;
    LetterAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    SwitchCell *m_pinCell = nullptr;
    SwitchCell *m_muteCell = nullptr;
    SettingCell *m_searchCell = nullptr;
    SettingCell *m_clearCell = nullptr;
};

} // namespace mobile
