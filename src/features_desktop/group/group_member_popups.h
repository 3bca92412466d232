#pragma once
#include "features_desktop/group/member_manage_controller.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWidget>

class GroupMemberRows;
class PcBusyButton;
class QStackedLayout;

// The body of "添加成员" and "移除成员": the candidates under their letters, a tick in the
// mode's colour (green to add, red to remove) for each pick.
class MemberManageBody : public QWidget
{
    Q_OBJECT
public:
    MemberManageBody(MemberManageController *controller, PcBusyButton *doneButton, QWidget *parent = nullptr);
    MemberManageController *controller() const { return m_controller; }
    FriendPickerList *list() const { return m_list; }
    PcBusyButton *doneButton() const { return m_done; }
    // "完成": one request; the popup closes with true when the server accepted it.
    QCoro::Task<void> finish();

private:
    void sync();

    MemberManageController *m_controller;
    PcBusyButton *m_done;
    QStackedLayout *m_stack;
    FriendPickerList *m_list;
    int m_shownCount = -1;
};

class GroupMemberManagePopup
{
public:
    // Loads the candidates, then shows "添加成员" or "移除成员"; true after a successful submit.
    static QCoro::Task<bool> show(QWidget *context, qint64 groupId, QString mode);
};

// The body of "成员": every member with the role at the right; a click opens the friend card.
class GroupMemberListBody : public QWidget
{
    Q_OBJECT
public:
    explicit GroupMemberListBody(QList<Json> members, QWidget *parent = nullptr);
    GroupMemberRows *rows() const { return m_rows; }
    const QList<Json> &members() const { return m_members; }
    // The name the group drawer shows, label and letter alike: a friend's remark, else the
    // member's "nickname", "remark" or "name"; "未知" without any.
    static QString nameOf(const Json &member);
    void openDetail(int index);

private:
    QList<Json> m_members;
    GroupMemberRows *m_rows;
};

class GroupMemberPopup
{
public:
    // Completes when the popup closes.
    static QCoro::Task<void> show(QWidget *context, QList<Json> members);
};
