#pragma once
#include "features_desktop/root/friend_picker_list.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWidget>

class GroupMemberRows;
class PcBusyButton;
class QStackedLayout;

// The state of "添加成员" (mode "add": friends who are not members yet) and "移除成员"
// (mode "delete": members other than the owner): candidates by index letter, the picks in
// the order picked, and the one request of "完成".
class MemberManageController : public QObject
{
    Q_OBJECT
public:
    MemberManageController(qint64 groupId, QString mode, QObject *parent = nullptr);

    qint64 groupId() const { return m_groupId; }
    bool isAddMode() const { return m_mode == QLatin1String("add"); }
    bool isLoading() const { return m_loading; }
    bool isSubmitting() const { return m_submitting; }
    bool canSubmit() const { return !m_picks.isEmpty(); }
    // Candidates by index letter (A–Z, then "#"), each letter by upper-cased pinyin.
    const QVector<FriendPickerList::Entry> &candidates() const { return m_candidates; }
    QStringList letters() const;
    const QList<qint64> &picks() const { return m_picks; }

    // Reads the friends and the members once; a failure keeps the candidates as they were.
    QCoro::Task<void> load();
    // Ignored while submitting.
    void toggle(qint64 id);
    // One request for the picks; true when the server accepted it (toasts shown on `context`).
    QCoro::Task<bool> submit(QWidget *context);

    // Index letters and order of `list` as the popup shows them.
    static QVector<FriendPickerList::Entry> arrange(QVector<FriendPickerList::Entry> list);

signals:
    void changed();

private:
    qint64 m_groupId;
    QString m_mode;
    QVector<FriendPickerList::Entry> m_candidates;
    QList<qint64> m_picks;
    bool m_loading = false;
    bool m_submitting = false;
};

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
    // "remark", else "nickname", else "name", else "未知".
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
