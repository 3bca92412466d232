/*
 * Fills two popups: a list of members whose rows open the friend card, and a picker for adding or
 * removing members. The list is built once from the records it is given. In the picker the state
 * lives in the controller: a tick goes to its toggle, its changed signal calls sync, and sync
 * writes the state into the widgets. The candidates are loaded before the picker's body is
 * created, and the popup yields true when finish has seen a successful submit.
 */
#include "features_desktop/group/group_member_popups.h"

#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "core/store/group_store.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/group/group_member_rows.h"
#include "features_desktop/group/group_popup_util.h"
#include "utils/pinyin.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/spinner.h"
#include "widgets/top_toast.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

QString GroupMemberListBody::nameOf(const Json &member)
{
    const QString own = groupmembers::shownName(member);
    return avatarname::member(member, own.isEmpty() ? QStringLiteral("未知") : own);
}

GroupMemberListBody::GroupMemberListBody(QList<Json> members, QWidget *parent)
    : QWidget(parent), m_members(std::move(members))
{
    setObjectName(QStringLiteral("GroupMemberListBody"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    GroupMemberRows::Style style;
    style.height = 52;
    style.avatar = 32;
    style.boldName = true;
    style.dividerIndent = 0;
    m_rows = new GroupMemberRows(style, this);
    QVector<GroupMemberRows::Row> rows;
    rows.reserve(m_members.size());
    // One row is appended per member in the same order, so the index of a clicked row is also the
    // index into m_members that openDetail uses.
    for (const Json &m : m_members) {
        const int role = groupmembers::role(m);
        const QString name = nameOf(m);
        rows.append({name, groupmembers::firstPresent(m, {"avatar"}),
                     role == groupmembers::kOwner   ? QStringLiteral("群主")
                     : role == groupmembers::kAdmin ? QStringLiteral("管理员")
                                                    : QString(),
                     name});
    }
    m_rows->setRows(std::move(rows));
    col->addWidget(m_rows);
    connect(m_rows, &GroupMemberRows::rowClicked, this, &GroupMemberListBody::openDetail);
}

void GroupMemberListBody::openDetail(int index)
{
    if (index < 0 || index >= m_members.size())
        return;
    // A member record without a user id opens nothing.
    if (const std::optional<qint64> uid = groupmembers::userId(m_members[index]))
        FriendDetailDrawer::show(this, *uid);
}

QCoro::Task<void> GroupMemberPopup::show(QWidget *context, QList<Json> members)
{
    DesktopPopupOptions opts;
    opts.showBack = true;
    auto popup = DesktopPopup::show(context, new GroupMemberListBody(std::move(members)), QStringLiteral("成员"), opts);
    co_await std::move(popup);
}

MemberManageBody::MemberManageBody(MemberManageController *controller, PcBusyButton *doneButton, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_done(doneButton)
{
    setObjectName(QStringLiteral("MemberManageBody"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MemberManageBody{background:#F5F5F5;}"));
    // The controller arrives without a parent; from here on the body owns it and deletes it along
    // with itself.
    controller->setParent(this);
    m_stack = new QStackedLayout(this);
    // Added first, the spinner is page 0 and the list page 1, the numbers that sync switches
    // between.
    auto *loading = new QWidget(this);
    auto *loadingCol = new QVBoxLayout(loading);
    loadingCol->addWidget(new Spinner(28, QColor(0x07, 0xC1, 0x60), loading, 2), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    m_list = new FriendPickerList(this);
    m_list->setRowStyle(FriendPickerList::RowStyle::Bands);
    m_list->setAccent(controller->isAddMode() ? QColor(0x07, 0xC1, 0x60) : QColor(0xE5, 0x39, 0x35));
    m_stack->addWidget(m_list);
    connect(m_list, &FriendPickerList::toggleRequested, controller, &MemberManageController::toggle);
    connect(controller, &MemberManageController::changed, this, &MemberManageBody::sync);
    connect(m_done, &QAbstractButton::clicked, this, [this] { finish(); });
    // The candidates may be loaded already, with no further signal to come, so the first state is
    // fetched directly.
    sync();
}

void MemberManageBody::sync()
{
    const MemberManageController &c = *m_controller;
    m_stack->setCurrentIndex(c.isLoading() ? 0 : 1);
    // m_shownCount starts at -1, so the first call sets the entries even when there are 0 of them.
    // A mere tick leaves the count as it is and does not hand the list over again.
    if (m_shownCount != c.candidates().size()) {
        m_shownCount = int(c.candidates().size());
        m_list->setEntries(c.candidates());
    }
    m_list->setSelected(QSet<qint64>(c.picks().cbegin(), c.picks().cend()));
    m_list->setEnabled(!c.isSubmitting());
    m_done->setBusy(c.isSubmitting());
    // canSubmit governs the button only outside a submit; during one its state is left to setBusy.
    if (!c.isSubmitting())
        m_done->setEnabled(c.canSubmit());
}

// Closes the popup only on success, so after a failed submit it stays open for another try. self
// is tested because the body may be gone by the time submit returns.
QCoro::Task<void> MemberManageBody::finish()
{
    QPointer<MemberManageBody> self(this);
    auto submit = m_controller->submit(this);
    const bool done = co_await std::move(submit);
    if (self && done)
        grouppopup::close(this, true);
}

QCoro::Task<bool> GroupMemberManagePopup::show(QWidget *context, qint64 groupId, QString mode)
{
    // The context widget can be destroyed while the candidates load, and the popup needs it
    // afterwards.
    QPointer<QWidget> guard(context);
    auto *controller = new MemberManageController(groupId, mode);
    // The candidates first, then the popup.
    auto load = controller->load();
    co_await std::move(load);
    if (!guard) {
        // No body has taken the controller over yet, so it has to be deleted by hand on this path.
        delete controller;
        co_return false;
    }
    PcBusyButton *done = grouppopup::barButton(QStringLiteral("完成"));
    DesktopPopupOptions opts;
    opts.showBack = true;
    opts.showClose = false;
    opts.trailing = done;
    // The same button goes to the title bar through opts.trailing and to the body, which connects
    // it to finish. A mode other than "add" gets the title for removal.
    auto popup = DesktopPopup::show(context, new MemberManageBody(controller, done),
                                    mode == QLatin1String("add") ? QStringLiteral("添加成员") : QStringLiteral("移除成员"),
                                    opts);
    const QVariant result = co_await std::move(popup);
    co_return result.toBool();
}
