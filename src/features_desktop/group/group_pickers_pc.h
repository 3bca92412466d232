#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class GroupMemberRows;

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

class TransferAdminPopupPC
{
public:
    // Picks up to five new administrators among `members`; true after the server accepted them.
    static QCoro::Task<bool> show(QWidget *context, qint64 groupId, QList<Json> members);
};
