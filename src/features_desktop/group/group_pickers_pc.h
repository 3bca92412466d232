#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class FriendPickerList;
class GroupMemberRows;
class PcBusyButton;
class QLineEdit;

// The body of "转让群主": the members handed over (the signed-in user left out), in their
// order; a click asks, then hands the group to that member.
class TransferOwnerBodyPC : public QWidget
{
    Q_OBJECT
public:
    TransferOwnerBodyPC(qint64 groupId, QList<Json> members, QWidget *parent = nullptr);
    const QList<Json> &candidates() const { return m_candidates; }
    GroupMemberRows *rows() const { return m_rows; }
    QCoro::Task<void> confirmTransfer(int index);

private:
    qint64 m_groupId;
    QList<Json> m_candidates;
    GroupMemberRows *m_rows;
};

class TransferOwnerPopupPC
{
public:
    // True after the server accepted the transfer.
    static QCoro::Task<bool> show(QWidget *context, qint64 groupId, QList<Json> members);
};

// The body of "选择管理员": members other than the signed-in user and the owner, by index
// letter ("#" first); administrators ticked and locked; up to five new picks; a search by
// name that keeps the picks, while emptying it starts over.
class TransferAdminBodyPC : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPickLimit = 5;

    TransferAdminBodyPC(qint64 groupId, QList<Json> members, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    FriendPickerList *list() const { return m_list; }
    PcBusyButton *submitButton() const { return m_submit; }
    const QList<qint64> &picks() const { return m_picks; }
    // The rows shown, in order.
    QList<qint64> shownIds() const;
    void toggle(qint64 id);
    QCoro::Task<void> submit();

    // The name shown, label and letter alike (GroupMemberListBody::nameOf).
    static QString displayName(const Json &member);

private:
    void initList();
    void onSearch(const QString &text);
    void showEntries(QList<Json> members, bool sorted);
    void sync();

    qint64 m_groupId;
    QList<Json> m_members;
    QList<qint64> m_picks;
    QVector<qint64> m_shown;
    bool m_submitting = false;
    QLineEdit *m_search;
    FriendPickerList *m_list;
    PcBusyButton *m_submit;
};

class TransferAdminPopupPC
{
public:
    // Picks up to five new administrators among `members`; true after the server accepted them.
    static QCoro::Task<bool> show(QWidget *context, qint64 groupId, QList<Json> members);
};
