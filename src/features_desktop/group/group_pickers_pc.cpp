#include "features_desktop/group/group_pickers_pc.h"

#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/models/group_members.h"
#include "features_desktop/group/group_member_rows.h"
#include "features_desktop/group/group_popup_util.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/top_toast.h"

#include <QPointer>
#include <QVBoxLayout>

TransferOwnerBodyPC::TransferOwnerBodyPC(qint64 groupId, QList<Json> members, QWidget *parent)
    : QWidget(parent), m_groupId(groupId)
{
    setObjectName(QStringLiteral("TransferOwnerBodyPC"));
    const qint64 me = AuthStore::instance().uid();
    QVector<GroupMemberRows::Row> rows;
    for (Json &m : members) {
        if (groupmembers::userId(m) == me)
            continue;
        rows.append({groupmembers::firstPresent(m, {"nickname", "name"}, QStringLiteral("未知")),
                     groupmembers::firstPresent(m, {"avatar"}), {}});
        m_candidates.append(std::move(m));
    }
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_rows = new GroupMemberRows(GroupMemberRows::Style{}, this);
    m_rows->setRows(std::move(rows));
    col->addWidget(m_rows);
    connect(m_rows, &GroupMemberRows::rowClicked, this, [this](int index) { confirmTransfer(index); });
}

QCoro::Task<void> TransferOwnerBodyPC::confirmTransfer(int index)
{
    if (index < 0 || index >= m_candidates.size())
        co_return;
    const std::optional<qint64> uid = groupmembers::userId(m_candidates[index]);
    if (!uid)
        co_return;
    const QString name = m_rows->rows()[index].name;
    QPointer<TransferOwnerBodyPC> self(this);
    PcConfirmOptions opts;
    opts.confirmDestructive = true;
    opts.barrierDismissible = false;
    auto ask = showPcConfirmDialog(this, QStringLiteral("确认操作"),
                                   QStringLiteral("确定将群主转让给「%1」吗？此操作不可撤销。").arg(name), opts);
    const std::optional<bool> answer = co_await std::move(ask);
    if (!self || answer != true)
        co_return;
    auto request = GroupAdminApi::instance().transferOwner(m_groupId, *uid);
    const GroupAdminOutcome out = co_await std::move(request);
    if (!self || !grouppopup::isShown(this))
        co_return;
    if (!out.toast.isEmpty())
        TopToast::show(this, out.toast);
    if (out.accepted())
        grouppopup::close(this, true);
}

QCoro::Task<bool> TransferOwnerPopupPC::show(QWidget *context, qint64 groupId, QList<Json> members)
{
    auto popup = DesktopPopup::show(context, new TransferOwnerBodyPC(groupId, std::move(members)),
                                    QStringLiteral("转让群主"), grouppopup::sized(520, 680, 520, 720));
    const QVariant result = co_await std::move(popup);
    co_return result.toBool();
}
