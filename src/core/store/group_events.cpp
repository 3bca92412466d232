// The GROUP_EVENT frame: each event updates the group tables and the cache, and most add
// a notice line to the group's conversation through the chat store. The group tables are
// written on the writer thread, after any list write under way: the window never waits on
// its lock, and the rows land in the order the events came.
#include "core/store/group_store.h"

#include "core/auth/auth_store.h"
#include "core/db/group_dao.h"
#include "core/db/worker_connection.h"
#include "core/store/chat_store_calls.h"
#include "core/store/frame_fields.h"

#include <QDebug>
#include <QVariantMap>
#include <exception>

using framefields::requireInt;

namespace {

// Gives a reference into extra, or to one shared empty array when the key is missing or holds
// anything but an array, so callers can loop without a check. The reference lives no longer than
// the extra it was taken from.
const Json &listField(const Json &extra, const char *key)
{
    static const Json empty = Json::array();
    auto it = extra.find(key);
    return it != extra.end() && it->is_array() ? *it : empty;
}

// Empty (never null) so the column is written.
QString textField(const Json &extra, const char *key) { return json::str(extra, key, QStringLiteral("")); }

} // namespace

void GroupStore::systemLine(const Json &data) { ChatStoreCalls::instance().handleGroupSystemEvent(data); }

// Changes the cached record only: the callers write the table and emit changed() themselves. A
// group that is not cached is left out rather than added with a single field.
void GroupStore::setCachedField(qint64 groupId, const char *key, const Json &value)
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return;
    // The key is set on a copy and moved back in one step, so an exception on the way leaves the
    // cached record as it was.
    Json copy = *it;
    copy[key] = value;
    *it = std::move(copy);
}

// True only when the member was found in a cached list and given the role. False covers both an
// uncached group and an unknown member, and callers use it to decide whether views need changed().
// The roles written here are 0 for a plain member, 1 for an admin and 2 for the owner.
bool GroupStore::setCachedRole(qint64 groupId, qint64 userId, qint64 role)
{
    const auto it = m_members.find(groupId);
    if (it == m_members.end())
        return false;
    for (Json &m : *it) {
        if (framefields::recordId(m, "user_id", "userId") == userId) {
            Json copy = m;
            copy["role"] = role;
            m = std::move(copy);
            return true;
        }
    }
    return false;
}


// Picks the handler by the event's name; a name not listed ends without any effect. Handlers that
// wait take data and extra by value, since they go on after a suspension, while those that finish
// in one go borrow them.
QCoro::Task<void> GroupStore::handleGroupEvent(Json data)
{
    // The steps that wait re-check the user before their notice line: an event that
    // outlived its session must not write into the next user's chats.
    const QString event = json::str(data, "event");
    const qint64 groupId = requireInt(data, "groupId");
    // A missing or malformed extra becomes an empty object, so the handlers can look fields up
    // without testing its type first.
    const Json extra = data.contains("extra") && data["extra"].is_object() ? data["extra"] : Json::object();

    if (event == QLatin1String("GROUP_CREATED")) {
        auto step = onGroupCreated(data, extra);
        co_await std::move(step);
    } else if (event == QLatin1String("NAME_UPDATE")) {
        onNameUpdate(data, extra, groupId);
    } else if (event == QLatin1String("AVATAR_UPDATE")) {
        auto step = onAvatarUpdate(groupId, extra);
        co_await std::move(step);
    } else if (event == QLatin1String("NOTICE_UPDATE")) {
        onNoticeUpdate(data, extra, groupId);
    } else if (event == QLatin1String("ADD_MEMBER")) {
        auto step = onAddMember(data, extra, groupId);
        co_await std::move(step);
    } else if (event == QLatin1String("REMOVE_MEMBER")) {
        auto step = onRemoveMember(data, extra, groupId);
        co_await std::move(step);
    } else if (event == QLatin1String("SET_ADMIN")) {
        onSetAdmin(data, extra, groupId);
    } else if (event == QLatin1String("REMOVE_ADMIN")) {
        onRemoveAdmin(data, extra, groupId);
    } else if (event == QLatin1String("TRANSFER_OWNER")) {
        auto step = onTransferOwner(data, extra, groupId);
        co_await std::move(step);
    } else if (event == QLatin1String("GROUP_DISBAND")) {
        // The chat store removes the conversation, its messages and the group rows; the
        // group leaves the caches here, so no view keeps showing it. Marked as left, so a
        // refresh already under way does not bring it back with a late answer.
        systemLine(data);
        markQuit(groupId);
        m_groups.remove(groupId);
        m_members.remove(groupId);
        emit changed();
    } else if (event == QLatin1String("QUIT_MEMBER")) {
        auto step = onQuitMember(data, extra, groupId);
        co_await std::move(step);
    }
}

// The new row is written and the chat store reloaded before the notice line, so the line comes
// after the group is known locally. The group's id is the one in extra, not the frame's own
// groupId. Absent fields are passed on as null, while the notice starts empty and deleted starts
// at 0.
QCoro::Task<void> GroupStore::onGroupCreated(Json data, Json extra)
{
    auto write = WorkerConnection::writeLogged(GroupDAO::groupsWritten({Json{{"groupId", extra.value("groupId", Json())},
                                        {"name", extra.value("name", Json())},
                                        {"ownerId", extra.value("ownerId", Json())},
                                        {"avatar", extra.value("avatar", Json())},
                                        {"notice", ""},
                                        {"createdAt", extra.value("timestamp", Json())},
                                        {"deleted", 0}}}));
    // Read before the first wait: compared again afterwards, it shows whether the same user is
    // still signed in.
    const qint64 me = AuthStore::instance().uid();
    co_await std::move(write);
    auto reload = ChatStoreCalls::instance().loadLocalCache();
    co_await std::move(reload);
    if (AuthStore::instance().stillSignedIn(me))
        systemLine(data);
}

// Runs without waiting: the table write is handed over, then the cached record, the conversation's
// name and the notice line follow at once, and changed() comes last, when all of them agree.
void GroupStore::onNameUpdate(const Json &data, const Json &extra, qint64 groupId)
{
    const QString name = json::str(extra, "name");
    // An event without a name is dropped whole, line included. Avatar and notice differ: there an
    // empty value is stored and clears the old one.
    if (name.isEmpty())
        return;
    const QVariantMap fields{{QStringLiteral("name"), name}};
    WorkerConnection::writeLogged(GroupDAO::groupUpdateWritten(groupId, fields));
    setCachedField(groupId, "name", json::toStd(name));
    ChatStoreCalls::instance().updateConversationName(groupId, name);
    systemLine(data);
    emit changed();
}

// Unlike the name and notice events, this one adds no notice line. The conversation is updated
// first and the group cache only after that wait.
QCoro::Task<void> GroupStore::onAvatarUpdate(qint64 groupId, Json extra)
{
    const QString avatar = textField(extra, "avatar");
    const qint64 me = AuthStore::instance().uid();
    WorkerConnection::writeLogged(GroupDAO::groupUpdateWritten(groupId, {{QStringLiteral("avatar"), avatar}}));
    auto conv = ChatStoreCalls::instance().updateConvFields(groupId, {{QStringLiteral("avatar"), avatar}});
    co_await std::move(conv);
    // The wait may have outlived the session, and the cache would then be another user's.
    if (!AuthStore::instance().stillSignedIn(me))
        co_return;
    setCachedField(groupId, "avatar", json::toStd(avatar));
    emit changed();
    qDebug().noquote() << QStringLiteral("📢 群 %1 头像已更新 by %2").arg(groupId).arg(json::str(extra, "nickname"));
}

// A missing notice counts as an empty one and clears the text in both the table and the cache.
void GroupStore::onNoticeUpdate(const Json &data, const Json &extra, qint64 groupId)
{
    const QString notice = textField(extra, "notice");
    WorkerConnection::writeLogged(GroupDAO::groupUpdateWritten(groupId, {{QStringLiteral("notice"), notice}}));
    setCachedField(groupId, "notice", json::toStd(notice));
    systemLine(data);
    // Open group pages show the notice from the cache.
    emit changed();
}

// Writes the new members, then reloads the group and its members, and adds the line last. An empty
// or missing addedMembers ends the event with no write and no line.
QCoro::Task<void> GroupStore::onAddMember(Json data, Json extra, qint64 groupId)
{
    const Json &added = listField(extra, "addedMembers");
    if (added.empty())
        co_return;
    const qint64 me = AuthStore::instance().uid();
    // Done before the reloads below: the mark left by markQuit() is there to keep a group from
    // coming back. Marks are kept per user, so only the signed-in user's own entry is lifted.
    for (const Json &m : added)
        if (framefields::recordId(m, "userId", "user_id") == me)
            m_quitGroups[me].remove(groupId); // invited back after leaving
    QList<DBHelper::Written> writes = GroupDAO::membersWritten(groupId, QList<Json>(added.begin(), added.end()));
    // Given only the group and no number, so it goes behind the member rows that the count has to
    // reflect.
    writes.append(GroupDAO::memberCountWritten(groupId));
    auto write = WorkerConnection::writeLogged(std::move(writes));
    // Awaited, unlike the writes of the simpler events: the reloads that follow should find the
    // new rows.
    co_await std::move(write);
    auto group = loadGroup(groupId);
    co_await std::move(group);
    auto members = loadMembers(groupId);
    co_await std::move(members);
    if (AuthStore::instance().stillSignedIn(me))
        systemLine(data);
}

// Takes one of two ways. If the signed-in user is among those removed, the conversation and the
// local group go and no line is added, as there is no chat left to hold it. Otherwise the members'
// rows are deleted, the group and its members reloaded, and the line added.
QCoro::Task<void> GroupStore::onRemoveMember(Json data, Json extra, qint64 groupId)
{
    QList<qint64> removed;
    for (const Json &id : listField(extra, "removedMembers")) {
        // The ids are all checked before anything is written, so one bad id rejects the event with
        // the tables untouched.
        if (!framefields::isInteger(id))
            throw std::invalid_argument("removedMembers holds a non-integer id");
        removed.append(id.get<qint64>());
    }
    const auto kicked = extra.find("kickedId");
    // A null kickedId counts as absent. The flag is kept beside the id because 0 stands in for a
    // missing one, and uid() is also 0 when nobody is signed in: comparing the ids alone would
    // match.
    const bool hasKicked = kicked != extra.end() && !kicked->is_null();
    const qint64 kickedId = hasKicked ? requireInt(extra, "kickedId") : 0;
    const qint64 me = AuthStore::instance().uid();

    if ((hasKicked && kickedId == me) || removed.contains(me)) {
        ChatStoreCalls &chat = ChatStoreCalls::instance();
        // Noted before the deletion, which may change the active conversation. It is asked again
        // afterwards, because the user may have opened this chat during the wait; either case
        // closes the room.
        const bool wasOpen = chat.activeConvId() == groupId;
        auto drop = chat.deleteConversation(groupId);
        co_await std::move(drop);
        if (!AuthStore::instance().stillSignedIn(me))
            co_return;
        removeLocalGroup(groupId);
        if (wasOpen || chat.activeConvId() == groupId)
            chat.forcePopChatRoom();
        co_return;
    }
    QList<DBHelper::Written> writes;
    for (qint64 uid : removed)
        writes.append(GroupDAO::memberDeleteWritten(groupId, uid));
    writes.append(GroupDAO::memberCountWritten(groupId));
    auto write = WorkerConnection::writeLogged(std::move(writes));
    co_await std::move(write);
    if (!removed.isEmpty())
        qDebug().noquote() << QStringLiteral("[GroupStore] 移除成员 %1 人").arg(removed.size());
    auto group = loadGroup(groupId);
    co_await std::move(group);
    auto members = loadMembers(groupId);
    co_await std::move(members);
    if (AuthStore::instance().stillSignedIn(me))
        systemLine(data);
}

// Makes each listed member an admin, role 1. The row writes are gathered and sent as one batch,
// and include members the cached list lacks.
void GroupStore::onSetAdmin(const Json &data, const Json &extra, qint64 groupId)
{
    const Json &given = listField(extra, "members");
    if (given.empty())
        return;
    // Roles change only where the member list is known; the line is added either way.
    if (m_members.contains(groupId)) {
        bool touched = false;
        QList<DBHelper::Written> writes;
        for (const Json &m : given) {
            const qint64 uid = requireInt(m, "userId");
            // The call stands left of the || so that it runs for each member. With members 5 and 8
            // both cached, the first turn makes touched true; the other way round, 8 would be
            // skipped and keep its old role.
            touched = setCachedRole(groupId, uid, 1) || touched;
            writes.append(GroupDAO::memberRoleWritten(groupId, uid, 1));
        }
        WorkerConnection::writeLogged(std::move(writes));
        if (touched)
            emit changed();
    }
    systemLine(data);
}

// Takes a single member object where SET_ADMIN takes a list. The row is written whether or not the
// member list is cached; changed() is emitted only if a cached role was set.
void GroupStore::onRemoveAdmin(const Json &data, const Json &extra, qint64 groupId)
{
    const qint64 uid = requireInt(extra.value("member", Json::object()), "userId");
    if (setCachedRole(groupId, uid, 0))
        emit changed();
    WorkerConnection::writeLogged({GroupDAO::memberRoleWritten(groupId, uid, 0)});
    systemLine(data);
}

// The cache is not patched by hand: the tables are written first, then the group is cached anew
// with a forced refresh, and the line follows.
QCoro::Task<void> GroupStore::onTransferOwner(Json data, Json extra, qint64 groupId)
{
    const qint64 oldOwner = requireInt(extra, "oldOwnerId");
    const qint64 newOwner = requireInt(extra, "newOwnerId");
    // Owner and both roles go in one batch. The former owner drops to 0, a plain member and not an
    // admin, and the new one gets 2.
    QList<DBHelper::Written> writes = GroupDAO::groupUpdateWritten(groupId, {{QStringLiteral("owner_id"), newOwner}});
    writes.append(GroupDAO::memberRoleWritten(groupId, oldOwner, 0));
    writes.append(GroupDAO::memberRoleWritten(groupId, newOwner, 2));
    const qint64 me = AuthStore::instance().uid();
    auto write = WorkerConnection::writeLogged(std::move(writes));
    co_await std::move(write);
    auto refresh = ensureGroupCached(groupId, true);
    co_await std::move(refresh);
    if (AuthStore::instance().stillSignedIn(me))
        systemLine(data);
}

// When the signed-in user has quit, the conversation and the local group are dropped without a
// line. For anyone else the row is deleted, the cached list trimmed if there is one, and the line
// added in either case.
QCoro::Task<void> GroupStore::onQuitMember(Json data, Json extra, qint64 groupId)
{
    const qint64 uid = requireInt(extra, "userId");
    if (uid == AuthStore::instance().uid()) {
        // Marked before the wait, so a refresh finishing during the deletion does not bring the
        // group back.
        markQuit(groupId);
        auto drop = ChatStoreCalls::instance().deleteConversation(groupId);
        co_await std::move(drop);
        if (AuthStore::instance().stillSignedIn(uid))
            removeLocalGroup(groupId);
        co_return;
    }
    WorkerConnection::writeLogged(GroupDAO::memberDeleteWritten(groupId, uid));
    const auto it = m_members.find(groupId);
    if (it != m_members.end()) {
        // Drops each record carrying this id under either key; records without a usable id stay.
        it->removeIf([uid](const Json &m) { return framefields::recordId(m, "user_id", "userId") == uid; });
        emit changed();
    }
    systemLine(data);
}
