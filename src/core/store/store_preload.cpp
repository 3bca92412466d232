#include "core/store/store_preload.h"

#include "utils/turns.h"

#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"

#include <QDebug>
#include <chrono>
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
    // Each step starts in a turn of its own: one that ends in the middle of a turn (a reply
    // stored) would otherwise run the next one's table reads in that same turn.
    try {
        if (steps.friends)
            co_await steps.friends();
        if (!co_await turns::next())
            co_return; // the program ended
        if (steps.groups)
            co_await steps.groups();
        if (!co_await turns::next())
            co_return;
        if (steps.chats)
            co_await steps.chats();
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 会话列表加载失败: " << e.what();
    }
}
