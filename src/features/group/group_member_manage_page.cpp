/*
 * Lets the user tick people and send the picks as one request. A tap goes from the list to the
 * controller's toggle, and the controller's changed signal runs sync, which copies candidates,
 * picks and the submitting state into the widgets. The page keeps no picks of its own, so code
 * that alters them has to go through the controller.
 */
#include "features/group/group_member_manage_page.h"

#include "core/store/friend_store.h"
#include "features/group/pick_rows.h"
#include "features_desktop/group/member_manage_controller.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/theme.h"

#include <QPointer>
#include <QVBoxLayout>

namespace mobile {

GroupMemberManagePage::GroupMemberManagePage(qint64 groupId, QString mode, QWidget *parent)
    : QWidget(parent), m_controller(new MemberManageController(groupId, std::move(mode), this))
{
    setObjectName(QStringLiteral("GroupMemberManagePage"));
    const bool add = m_controller->isAddMode();
    auto *bar = new MobileAppBar(add ? QStringLiteral("添加成员") : QStringLiteral("移除成员"));
    QVBoxLayout *col = mobilepage::column(this, Qt::white, bar);
    m_done = new BarActionButton(QStringLiteral("完成"));
    m_done->setObjectName(QStringLiteral("memberManageDone"));
    m_done->setLabel(QStringLiteral("完成"));
    bar->addAction(barActionHost(m_done));

    PickRows::Style style;
    style.header = 28;
    style.row = 56;
    style.avatar = 40;
    style.sectionGap = 4;
    style.avatarShadow = true;
    style.tick = add ? Theme::color(Theme::kGreen) : Theme::color(Theme::kDanger);
    m_list = new PickRows(style, this);
    col->addWidget(m_list, 1);

    connect(m_list, &PickRows::toggled, m_controller, &MemberManageController::toggle);
    connect(m_controller, &MemberManageController::changed, this, &GroupMemberManagePage::sync);
    connect(m_done, &QAbstractButton::clicked, this, [this] { confirm(); });
    // A friend's remark names the candidate: read again (the picks stay).
    connect(&FriendStore::instance(), &FriendStore::changed, m_controller, [this] { m_controller->load(); });
    // Run before load so that the list and the button already show the controller's present state.
    sync();
    m_controller->load();
}

void GroupMemberManagePage::sync()
{
    const MemberManageController &c = *m_controller;
    QList<PickRows::Entry> rows;
    rows.reserve(c.candidates().size());
    for (const FriendPickerList::Entry &e : c.candidates())
        rows.append({e.uid, e.name, e.avatar, e.letter});
    // setEntries measures and reloads the whole list, so a change that touches only the picks
    // skips it. The comparison covers id, name, avatar, letter and order.
    if (rows != m_list->entries())
        m_list->setEntries(std::move(rows));
    m_list->setTicked(QSet<qint64>(c.picks().cbegin(), c.picks().cend()));
    m_list->setInteractive(!c.isSubmitting());
    m_done->setState(c.canSubmit(), c.isSubmitting());
}

QCoro::Task<void> GroupMemberManagePage::confirm()
{
    QPointer<GroupMemberManagePage> self(this);
    auto submit = m_controller->submit(this);
    const bool done = co_await std::move(submit);
    // The page may be gone after the wait, so self is tested before anything uses this. When
    // submit gives false the page stays open.
    if (!self || !done || !AppNavigator::isOpen(this))
        co_return;
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->popPage(this, true);
}

} // namespace mobile
