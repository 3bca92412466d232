#pragma once
// The friend and group stores register here when they are created. Services that change
// friends or replace the database (remarks, requests, a restored backup) tell them through
// these hooks, so the services do not depend on the stores; unregistered hooks do nothing.
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class FriendStoreHooks
{
public:
    virtual ~FriendStoreHooks() = default;
    // The cached friend takes the remark, is stored again and listeners are told.
    virtual void updateRemark(qint64 friendId, const QString &remark) = 0;
    virtual void setHasNewRequest(bool value) = 0;
    // Reloads the friend list from the database (after a restore).
    virtual QCoro::Task<void> preload() = 0;
    // The server's profile of user `uid`: his nickname now, and his avatar when it gave one.
    virtual void noteProfile(qint64 uid, const QString &nickname, const std::optional<QString> &avatar)
    {
        Q_UNUSED(uid);
        Q_UNUSED(nickname);
        Q_UNUSED(avatar);
    }
};

class GroupStoreHooks
{
public:
    virtual ~GroupStoreHooks() = default;
    virtual QCoro::Task<void> preload() = 0;
    // The server's list for this session (GroupStore::listSynced); false when none came.
    virtual QCoro::Task<bool> listSynced() { co_return false; }
};

// Registration points (not owned; nullptr unregisters).
struct StoreHooks {
    static FriendStoreHooks *friends;
    static GroupStoreHooks *groups;
};
