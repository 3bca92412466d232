#pragma once
// The mobile "群管理" page: the owner and the administrators for everyone who opens it; for
// the owner, handing the group over, appointing and dismissing administrators and
// dissolving the group. It follows the group store.
#include "core/api/group_admin_api.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace mobile {

class GroupManagePage : public QWidget
{
    Q_OBJECT
public:
    // `record`: the group as the opener held it; it stands in while the store has none.
    explicit GroupManagePage(qint64 groupId, Json record = Json::object(), QWidget *parent = nullptr);

    bool isOwner() const;
    bool isBusy() const { return m_busy; }
    // Members other than the signed-in user and not marked deleted, in store order.
    QList<Json> transferCandidates() const;
    // The role rows shown, as (user id, tag), the owner first; `removable` marks rows with a remove mark.
    struct RoleRow
    {
        qint64 userId = 0;
        QString tag;
        bool removable = false;
    };
    const QList<RoleRow> &roleRows() const { return m_roleRows; }

    QCoro::Task<void> openTransferOwner();
    QCoro::Task<void> openAddAdmins();
    QCoro::Task<void> removeAdmin(qint64 userId);
    QCoro::Task<void> dissolveGroup();

private:
    // The store's record in place (its name and notice may be megabytes), else the opener's.
    const Json &group() const;
    void rebuild();
    using Request = std::function<QCoro::Task<GroupAdminOutcome>()>;
    // Asks (destructive "确定"), then sends; nothing when declined, busy, or the page left.
    QCoro::Task<std::optional<GroupAdminOutcome>> confirmThenSend(QString question, Request request);
    QWidget *actionBlock(QWidget *parent);
    QWidget *roleBlock(QWidget *parent);
    QWidget *dangerBlock(QWidget *parent);

    qint64 m_groupId;
    Json m_record;
    bool m_busy = false; // one request (or its question) at a time
    QVBoxLayout *m_body = nullptr;
    QPointer<QWidget> m_content;
    QList<RoleRow> m_roleRows;
};

} // namespace mobile
