#pragma once
#include "utils/json.h"
#include "widgets/wrapped_text.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>

class DrawerChevronRow;
class DrawerToolItem;
class GroupMemberGrid;
class PcDangerButton;
class PcSwitchRow;
class Pressable;
class QLabel;

// The group chat's information drawer: the first members with add and remove tiles, the
// member count, the name, the QR code, avatar and management tools, the notice, the
// chat-record search, pin and mute, and "删除并退出". Managers (owner and administrators)
// may rename, edit the notice, manage and remove; the server decides in the end. It follows
// the group and chat stores; every popup that changed the group refreshes it from the server.
class GroupDetailDrawer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShownMembers = 15;

    GroupDetailDrawer(qint64 groupId, std::function<void()> onClose, std::function<void(qint64)> onJumpToSeq,
                      QWidget *parent = nullptr);

    qint64 groupId() const { return m_groupId; }
    bool isManager() const { return m_manager; }
    // The members as the store holds them, sorted (role, then pinyin).
    const QList<Json> &sortedMembers() const { return m_members; }

    GroupMemberGrid *memberGrid() const { return m_grid; }
    DrawerChevronRow *memberSummary() const { return m_summary; }
    Pressable *nameRow() const { return m_nameRow; }
    QLabel *nameLabel() const { return m_name; }
    QList<DrawerToolItem *> tools() const;
    Pressable *noticeSection() const { return m_noticeSection; }
    WrappedText *noticeLabel() const { return m_notice; }
    DrawerChevronRow *searchRow() const { return m_search; }
    PcSwitchRow *pinRow() const { return m_pin; }
    PcSwitchRow *muteRow() const { return m_mute; }
    PcDangerButton *quitButton() const { return m_quit; }

    // The actions behind the controls.
    QCoro::Task<void> showGroupQrCode();
    QCoro::Task<void> quitGroup();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The store's record (an empty object when it has none), read where it is used: a name and
    // notice of megabytes are not copied for each refresh.
    const Json &group() const;
    void refreshGroup();
    void refreshSwitches();
    QCoro::Task<void> refresh();
    QCoro::Task<void> toggle(QString column);
    QCoro::Task<void> manageMembers(QString mode);
    QCoro::Task<void> showMembers();
    QCoro::Task<void> editName();
    QCoro::Task<void> editNotice();
    QCoro::Task<void> openAvatar();
    QCoro::Task<void> openManage();
    QCoro::Task<void> searchHistory();
    QWidget *buildToolRow();
    QWidget *buildNotice();
    QWidget *buildSwitches();

    qint64 m_groupId;
    std::function<void()> m_onClose;
    std::function<void(qint64)> m_onJumpToSeq;
    QList<Json> m_members;
    bool m_manager = false;
    bool m_pinned = false;
    bool m_muted = false;
    bool m_quitting = false;

    GroupMemberGrid *m_grid;
    DrawerChevronRow *m_summary;
    Pressable *m_nameRow;
    QLabel *m_name;
    QLabel *m_nameChevron;
    DrawerToolItem *m_manageTool = nullptr;
    QWidget *m_toolRow;
    Pressable *m_noticeSection;
    WrappedText *m_notice;
    QLabel *m_noticeChevron;
    DrawerChevronRow *m_search;
    PcSwitchRow *m_pin = nullptr;
    PcSwitchRow *m_mute = nullptr;
    PcDangerButton *m_quit;
};
