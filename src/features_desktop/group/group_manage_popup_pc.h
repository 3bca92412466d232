#pragma once
#include "core/api/group_admin_api.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class BusyVeil;
class LetterAvatar;
class QLabel;
class QVBoxLayout;

// The body of "群管理": for the owner, handing the group over and appointing
// administrators; for everyone who opens it, the owner and the administrators; for the
// owner, dismissing administrators and dissolving the group. It follows the group store.
class GroupManageBodyPC : public QWidget
{
    Q_OBJECT
public:
    explicit GroupManageBodyPC(qint64 groupId, QWidget *parent = nullptr);

    bool isOwner() const;
    bool isBusy() const { return m_busy; }
    // Members other than the signed-in user and not marked deleted, in cache order.
    QList<Json> transferCandidates() const;
    // The shown rows of the role card, as (user id, tag): the owner first.
    QList<QPair<qint64, QString>> roleRows() const;

    QCoro::Task<void> openTransferOwner();
    QCoro::Task<void> openAddAdmins();
    QCoro::Task<void> removeAdmin(QString userId);
    QCoro::Task<void> dissolveGroup();

private:
    // One row of the role card as it is drawn.
    struct RoleRow
    {
        qint64 uid = 0;
        QString id; // the member record's own id text, sent when the administrator is removed
        QString name;
        QString avatarName; // what the letter avatar is drawn from (one colour per person)
        QString avatar;
        bool owner = false;
        bool operator==(const RoleRow &) const = default;
    };
    QList<RoleRow> currentRoleRows() const;
    using Request = std::function<QCoro::Task<GroupAdminOutcome>()>;
    // Asks, then sends with the body covered and shows the reply's toast; nothing when the
    // user declined or the popup went away meanwhile. The caller clears the busy state.
    QCoro::Task<std::optional<GroupAdminOutcome>> confirmThenSend(QString question, Request request);
    void rebuild();
    void setBusy(bool busy);
    QCoro::Task<void> afterChanged();
    QWidget *ownerActions();
    QWidget *roleCard(bool owner);
    QWidget *dangerCard();

    qint64 m_groupId;
    bool m_busy = false;
    QPointer<QWidget> m_content;
    QVBoxLayout *m_contentLayout = nullptr;
    BusyVeil *m_veil;
    // What the content shows: it is built again only when one of these changes.
    bool m_shownOwner = false;
    bool m_shownBusy = false;
    QList<RoleRow> m_roleRows;
    struct RowViews
    {
        LetterAvatar *avatar;
        QLabel *name;
    };
    QList<RowViews> m_rowViews; // one per shown role row
};

class GroupManagePopupPC
{
public:
    // True after the group was dissolved here; nothing when the user left otherwise.
    static QCoro::Task<bool> show(QWidget *context, qint64 groupId);
};
