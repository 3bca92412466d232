#pragma once
#include <QCoro/QCoroTask>
#include <functional>

// What a shell fills when it opens (the desktop conversation list, the mobile tab shell):
// the friends, then the groups, then the cached conversations, one after the other.
struct StorePreload {
    std::function<QCoro::Task<void>()> friends;
    std::function<QCoro::Task<void>()> groups;
    std::function<QCoro::Task<void>()> chats;

    // FriendStore::preload, GroupStore::preload, ChatStore::loadLocalCache.
    static StorePreload defaults();
    // Runs the steps in order; a failing step is logged and ends the run (the views show
    // what the stores hold).
    static QCoro::Task<void> run(StorePreload steps);
};
