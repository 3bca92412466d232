#include "core/store/store_preload.h"

#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"

#include <QDebug>
#include <exception>

StorePreload StorePreload::defaults()
{
    StorePreload s;
    s.friends = [] { return FriendStore::instance().preload(); };
    s.groups = [] { return GroupStore::instance().preload(); };
    s.chats = [] { return ChatStore::instance().loadLocalCache(); };
    return s;
}

QCoro::Task<void> StorePreload::run(StorePreload steps)
{
    try {
        if (steps.friends)
            co_await steps.friends();
        if (steps.groups)
            co_await steps.groups();
        if (steps.chats)
            co_await steps.chats();
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 会话列表加载失败: " << e.what();
    }
}
