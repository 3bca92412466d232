#include "core/store/store_registration.h"

#include "core/auth/auth_service.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/ws/frame_sinks.h"

void registerFriendAndGroupStores()
{
    FrameSinks::friends = &FriendStore::instance();
    FrameSinks::groups = &GroupStore::instance();
    AuthService::registerStoreClear(AuthService::StoreSlot::Friend, []() -> QCoro::Task<void> {
        FriendStore::instance().clear();
        co_return;
    });
    AuthService::registerStoreClear(AuthService::StoreSlot::Group, []() -> QCoro::Task<void> {
        GroupStore::instance().clear();
        co_return;
    });
}
