/*
 * Runs two group changes from a popup body: handing the group to another member, and naming new
 * administrators. Both bodies take the member list once, send their request through GroupAdminApi
 * and close their popup with true when it is accepted; otherwise they stay open for another try.
 * The static show() coroutines wait for that result and turn it into a bool. The requests outlast
 * the event that started them, so after a co_await the code checks that the body still exists
 * before touching it.
 */
#include "features_desktop/group/group_pickers_pc.h"

#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/models/group_members.h"
#include "features_desktop/group/group_member_popups.h"
#include "features_desktop/group/group_member_rows.h"
#include "features_desktop/group/group_popup_util.h"
#include "features_desktop/root/friend_picker_list.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

TransferOwnerBodyPC::TransferOwnerBodyPC(qint64 groupId, QList<Json> members, QWidget *parent)
    : QWidget(parent), m_groupId(groupId)
{
    setObjectName(QStringLiteral("TransferOwnerBodyPC"));
    const qint64 me = AuthStore::instance().uid();
    QVector<GroupMemberRows::Row> rows;
    for (Json &m : members) {
        // userId() gives an optional: a member without an id differs from `me` and stays in the
        // list, and confirmTransfer() then stops on it.
        if (groupmembers::userId(m) == me)
            continue;
        const QString name = GroupMemberListBody::nameOf(m);
        rows.append({name, groupmembers::firstPresent(m, {"avatar"}), {}, name});
        // Grows in step with `rows`, so index i means the same member in both; confirmTransfer()
        // relies on that. The move comes last because the lines above still read `m`.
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
    // Copied before the first co_await, as are the id and the popup options; the rows need not be
    // read again afterwards.
    const QString name = m_rows->rows()[index].name;
    QPointer<TransferOwnerBodyPC> self(this);
    PcConfirmOptions opts;
    opts.confirmDestructive = true;
    opts.barrierDismissible = false;
    auto ask = showPcConfirmDialog(this, QStringLiteral("确认操作"),
                                   QStringLiteral("确定将群主转让给「%1」吗？此操作不可撤销。").arg(name), opts);
    const std::optional<bool> answer = co_await std::move(ask);
    // An empty answer and a plain false both end here; only an explicit true goes on to the
    // request.
    if (!self || answer != true)
        co_return;
    auto request = GroupAdminApi::instance().transferOwner(m_groupId, *uid);
    const GroupAdminOutcome out = co_await std::move(request);
    // The body may still exist while its popup is already closing, so both are checked before a
    // toast or a close.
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
    // A popup closed without a result gives an invalid QVariant, which toBool() reads as false.
    const QVariant result = co_await std::move(popup);
    co_return result.toBool();
}

QString TransferAdminBodyPC::displayName(const Json &member) { return GroupMemberListBody::nameOf(member); }

TransferAdminBodyPC::TransferAdminBodyPC(qint64 groupId, QList<Json> members, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_members(std::move(members))
{
    setObjectName(QStringLiteral("TransferAdminBodyPC"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 14);
    col->setSpacing(10);
    auto *searchBox = new QWidget(this);
    searchBox->setObjectName(QStringLiteral("adminSearchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setStyleSheet(QStringLiteral("#adminSearchBox{background:#F2F2F2;border-radius:8px;}"));
    searchBox->setFixedHeight(34);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 0, 10, 0);
    m_search = pcsearch::addField(searchRow, searchBox, QStringLiteral("搜索"));
    col->addWidget(searchBox);

    m_list = new FriendPickerList(this);
    // The list knows the limit as well and reports it through limitReached; toggle() tests it
    // again for calls that come from elsewhere.
    m_list->setPickLimit(kPickLimit);
    col->addWidget(m_list, 1);
    m_submit = new PcBusyButton(QStringLiteral("下一步"), 0, 36, 18, this);
    col->addWidget(m_submit);

    // Present administrators are locked, not picked: they stay out of m_picks and so out of the
    // request and the five.
    QSet<qint64> admins;
    for (const Json &m : m_members)
        if (groupmembers::role(m) == groupmembers::kAdmin)
            admins.insert(groupmembers::userId(m).value_or(-1));
    m_list->setLocked(admins);
    connect(m_list, &FriendPickerList::toggleRequested, this, &TransferAdminBodyPC::toggle);
    connect(m_list, &FriendPickerList::limitReached, this, [this] {
        TopToast::show(this, QStringLiteral("最多只能选择 %1 位管理员").arg(kPickLimit));
    });
    connect(m_search, &QLineEdit::textChanged, this, &TransferAdminBodyPC::onSearch);
    connect(m_submit, &QAbstractButton::clicked, this, [this] { submit(); });
    // Runs last, since the sync() at its end needs the list and the button, and the locks should
    // be in place by then.
    initList();
}

QList<qint64> TransferAdminBodyPC::shownIds() const { return QList<qint64>(m_shown.cbegin(), m_shown.cend()); }

void TransferAdminBodyPC::initList()
{
    // Cleared before showEntries(), whose closing sync() hands the selection to the list.
    m_picks.clear();
    showEntries(groupmembers::adminCandidates(m_members, AuthStore::instance().uid()), true);
}

void TransferAdminBodyPC::onSearch(const QString &text)
{
    // Only an empty field starts over; a space is text like any other.
    if (text.isEmpty()) {
        initList();
        return;
    }
    // The owner cannot be made an administrator: left out here as in the full list.
    showEntries(groupmembers::adminCandidates(m_members, AuthStore::instance().uid(), text), false);
}

// The full list is sorted by letter with "#" first; search hits keep the order adminCandidates()
// returns. m_picks is untouched here, so a pick that the search hides still counts and is ticked
// again once its row returns.
void TransferAdminBodyPC::showEntries(QList<Json> members, bool sorted)
{
    QVector<FriendPickerList::Entry> entries;
    entries.reserve(members.size());
    for (const Json &m : members) {
        const QString name = displayName(m);
        entries.append({groupmembers::userId(m).value_or(-1), name, groupmembers::firstPresent(m, {"avatar"}),
                        groupmembers::pickerLetter(name)});
    }
    if (sorted)
        FriendPickerList::sortByLetter(entries, FriendPickerList::HashLetter::First);
    // Copied after the sort, so that shownIds() gives the order on screen, and before the entries
    // are moved into the list.
    m_shown.clear();
    for (const FriendPickerList::Entry &e : entries)
        m_shown.append(e.uid);
    m_list->setEntries(std::move(entries));
    sync();
}

void TransferAdminBodyPC::toggle(qint64 id)
{
    if (m_submitting || m_list->isLocked(id))
        return;
    // removeOne() is both the test and the removal. The limit thus concerns additions only: with
    // five picked, a click on one of them still takes it out, while a sixth brings the toast.
    if (!m_picks.removeOne(id)) {
        if (m_picks.size() >= kPickLimit) {
            TopToast::show(this, QStringLiteral("最多只能选择 %1 位管理员").arg(kPickLimit));
            return;
        }
        m_picks.append(id);
    }
    sync();
}

// Derives the list's ticks and the button's text and state from m_picks and m_submitting. Call it
// after changing either; with two picks the button reads 下一步(2), with none it is disabled.
void TransferAdminBodyPC::sync()
{
    m_list->setSelected(QSet<qint64>(m_picks.cbegin(), m_picks.cend()));
    m_list->setEnabled(!m_submitting);
    m_submit->setText(m_picks.isEmpty() ? QStringLiteral("下一步") : QStringLiteral("下一步(%1)").arg(m_picks.size()));
    m_submit->setBusy(m_submitting);
    // While a request runs the enabled state is left as setBusy() made it.
    if (!m_submitting)
        m_submit->setEnabled(!m_picks.isEmpty());
}

QCoro::Task<void> TransferAdminBodyPC::submit()
{
    if (m_submitting || m_picks.isEmpty())
        co_return;
    // Set before the first co_await: a second click during the request then returns at the top,
    // and toggle() cannot alter the picks.
    m_submitting = true;
    sync();
    QPointer<TransferAdminBodyPC> self(this);
    auto request = GroupAdminApi::instance().addAdmins(m_groupId, m_picks);
    const GroupAdminOutcome out = co_await std::move(request);
    if (!self || !grouppopup::isShown(this))
        co_return;
    // Unlocked before the outcome is looked at, so after a refusal the same picks can be changed
    // or sent again.
    m_submitting = false;
    sync();
    if (!out.toast.isEmpty())
        TopToast::show(this, out.toast);
    if (out.accepted())
        grouppopup::close(this, true);
}

QCoro::Task<bool> TransferAdminPopupPC::show(QWidget *context, qint64 groupId, QList<Json> members)
{
    auto popup = DesktopPopup::show(context, new TransferAdminBodyPC(groupId, std::move(members)),
                                    QStringLiteral("选择管理员"), grouppopup::sized(560, 720, 560, 760));
    // True comes only from the close() in submit(); closing the popup without a result reads as
    // false.
    const QVariant result = co_await std::move(popup);
    co_return result.toBool();
}
