#pragma once
#include "utils/json.h"
#include "widgets/wrapped_text.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class MobileAppBar;
class QGridLayout;
class QLabel;
class SettingCell;
class SwitchCell;
class Pressable;

namespace mobile {

// The information page of a group chat, pushed by the room's "more" action: the member grid
// (15 members, add and, for managers, remove tiles), the member list, the name, the QR code,
// avatar and management tools, the notice, the record search, pin and mute, and quitting.
// It holds no group data: everything is read from GroupStore and ChatStore on each change.
// Closes with true (back arrow), with a search result map passed on, or not at all when a
// quit returns to the tab shell.
class GroupInfoPage : public QWidget
{
    Q_OBJECT
public:
    explicit GroupInfoPage(qint64 groupId, QWidget *parent = nullptr);
    qint64 groupId() const { return m_groupId; }

    // Owner first, then administrators, then members; equal roles by the upper-cased pinyin
    // (syllables separated by blanks) of the name the page prints (avatarname::memberName).
    static QList<Json> sortMembers(QList<Json> members);
    // A tile's label, also the name of its letter: a friend's remark, else "nickname", else
    // "remark".
    static QString memberLabel(const Json &member);

    bool isManager() const;
    // The members in the page's order (a copy: for the member list and checks).
    QList<Json> members() const;
    bool pinned() const { return m_pinned; }
    bool muted() const { return m_mute; }
    // The grid's tiles in order: member names, then "+" and (managers) "−".
    QStringList tileLabels() const;
    QList<Pressable *> tiles() const { return m_tiles; }
    MobileAppBar *appBar() const { return m_bar; }
    QLabel *memberCount() const { return m_count; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *nameChevron() const { return m_nameChevron; }
    WrappedText *noticeLabel() const { return m_notice; }
    QStringList toolLabels() const;
    SwitchCell *pinCell() const { return m_pinCell; }
    SwitchCell *muteCell() const { return m_muteCell; }

    void openMember(std::optional<qint64> uid);
    QCoro::Task<void> changeMembers(bool add);
    void openMemberList();
    QCoro::Task<void> editName();
    QCoro::Task<void> editNotice();
    QCoro::Task<void> showQrCode();
    QCoro::Task<void> openAvatar();
    void openManage();
    QCoro::Task<void> searchRecords();
    QCoro::Task<void> quitGroup();

private:
    // The signed-in user owns the group (the record's owner, else its own member row says so).
    bool isOwner() const;
    // The store's record, read in place (its name and notice may be megabytes); null when
    // the store has none.
    const Json *group() const;
    void rebuildFromChat();
    void rebuildFromGroup();
    void rebuildGrid();
    void refreshFromServer();
    QCoro::Task<void> setSwitch(bool pinned, bool value);
    QCoro::Task<void> warmNames(QStringList names);

    qint64 m_groupId;
    bool m_pinned = false;
    bool m_mute = false;
    // The store's member list as last shown (shared, not copied: names may be megabytes) and
    // the page's order of it.
    QList<Json> m_source;
    QList<qsizetype> m_order;
    const Json &memberAt(qsizetype i) const { return m_source.at(m_order.at(i)); }
    QStringList m_tileNames; // the labels the tiles show, in order
    bool m_manager = false;
    bool m_warming = false;
    MobileAppBar *m_bar = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<Pressable *> m_tiles;
    QLabel *m_count = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_nameChevron = nullptr;
    QWidget *m_nameBalance = nullptr;
    QWidget *m_manageTool = nullptr;
    QList<QWidget *> m_tools;
    WrappedText *m_notice = nullptr;
    QLabel *m_noticeChevron = nullptr;
    SwitchCell *m_pinCell = nullptr;
    SwitchCell *m_muteCell = nullptr;
};

} // namespace mobile
