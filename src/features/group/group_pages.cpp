/*
 * Opens group pages on the navigator found from the context widget and waits, as a coroutine, for
 * them to close. Without a navigator no page is built.
 */
#include "features/group/group_pages.h"

#include "core/store/group_store.h"
#include "features/group/group_manage_page.h"
#include "features/group/group_member_manage_page.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"

namespace mobile::grouppages {

QCoro::Task<bool> manageMembers(QWidget *context, qint64 groupId, QString mode)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return false;
    auto page = nav->pushForResult(new GroupMemberManagePage(groupId, std::move(mode)));
    const QVariant result = co_await std::move(page);
    // A page closed without a value yields a QVariant that is not a Bool. Testing the type first
    // also keeps out values that would merely convert to true.
    if (result.userType() != QMetaType::Bool || !result.toBool())
        co_return false;
    detachedLogged(GroupStore::instance().ensureGroupCached(groupId, true), "刷新群资料失败:"); // not awaited
    co_return true;
}

QCoro::Task<void> manage(QWidget *context, qint64 groupId, Json record)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return;
    auto page = nav->pushForResult(new GroupManagePage(groupId, std::move(record)));
    co_await std::move(page); // nothing is read back
}

} // namespace mobile::grouppages
