/*
 * Connects the friend and group stores to services that do not know them. Two adapters pass hook
 * calls on to the store singletons, and registerFriendAndGroupStores publishes them, points the
 * frame sinks at the stores, starts the name warmer and registers how each store is emptied.
 */
#include "core/store/store_registration.h"

#include "core/auth/auth_service.h"
#include "core/store/friend_names.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/name_keys_warmer.h"
#include "core/store/store_hooks.h"
#include "core/ws/frame_sinks.h"

namespace {

// The services' view of the stores (remarks, requests, reloads after a restore).
class FriendHooks : public FriendStoreHooks
{
public:
    void updateRemark(qint64 friendId, const QString &remark) override
    {
        FriendStore::instance().updateRemark(friendId, remark);
    }
    void setHasNewRequest(bool value) override { FriendStore::instance().setHasNewRequest(value); }
    QCoro::Task<void> preload() override
    {
        auto task = FriendStore::instance().preload();
        co_await std::move(task);
    }
    // This one goes to friendnames, not directly to FriendStore as the other hooks do.
    void noteProfile(qint64 uid, const QString &nickname, const std::optional<QString> &avatar) override
    {
        friendnames::noteFromServer(uid, nickname, avatar);
    }
};

class GroupHooks : public GroupStoreHooks
{
public:
    QCoro::Task<void> preload() override
    {
        auto task = GroupStore::instance().preload();
        co_await std::move(task);
    }
    QCoro::Task<bool> listSynced() override
    {
        auto task = GroupStore::instance().listSynced();
        co_return co_await std::move(task);
    }
};

} // namespace

void registerFriendAndGroupStores()
{
    // Static because StoreHooks keeps bare pointers: the adapters must outlive this call.
    static FriendHooks friendHooks;
    static GroupHooks groupHooks;
    StoreHooks::friends = &friendHooks;
    StoreHooks::groups = &groupHooks;
    FrameSinks::friends = &FriendStore::instance();
    FrameSinks::groups = &GroupStore::instance();
    NameKeysWarmer::instance().start();
    // The clearing itself is synchronous; co_return only makes the lambda the coroutine the slot
    // expects. It captures nothing, so its frame does not depend on the lambda object.
    AuthService::registerStoreClear(AuthService::StoreSlot::Friend, []() -> QCoro::Task<void> {
        FriendStore::instance().clear();
        co_return;
    });
    AuthService::registerStoreClear(AuthService::StoreSlot::Group, []() -> QCoro::Task<void> {
        GroupStore::instance().clear();
        co_return;
    });
}
