// GroupDAO's reads that fall back to the server.
#include "core/api/api_client.h"
#include "core/auth/session_uid.h"
#include "core/db/db_helper.h"
#include "core/db/group_dao.h"

#include <QDebug>

namespace {

// Answers group reads from the local tables first and asks the server when they hold nothing or a
// refresh is forced. The single-purpose loaders store what they fetch straight away, while
// fetchGroupAndMembers only collects both answers, which syncGroupAndMembers then hands to
// storeSyncedGroup. Each fetch notes the session's user before its first request and compares it
// after every await, before the answer is used. Request and parse errors are logged and become an
// empty result.
ApiClient::Params groupParam(qint64 groupId) { return {{QStringLiteral("groupId"), QString::number(groupId)}}; }

// A null entry counts as absent, so {"owner_id": null, "ownerId": 7} gives 7 for the keys
// owner_id, ownerId. Anything but an object gives null, which lets callers pass a reply's data
// unchecked.
Json firstOf(const Json &record, std::initializer_list<const char *> keys)
{
    if (!record.is_object())
        return Json();
    for (const char *key : keys) {
        auto it = record.find(key);
        if (it != record.end() && !it->is_null())
            return *it;
    }
    return Json();
}

// The members of a "/group/members" answer; a null "data" is an empty list.
QList<Json> memberList(Json data)
{
    QList<Json> out;
    if (data.is_null())
        return out;
    // Both callers catch this before they store anything, so a malformed answer leaves the saved
    // members as they were.
    if (!data.is_array())
        throw std::runtime_error("成员列表格式错误");
    out.reserve(qsizetype(data.size()));
    for (Json &m : data)
        out.append(std::move(m));
    return out;
}

} // namespace

QCoro::Task<std::optional<Json>> GroupDAO::loadGroupById(qint64 groupId)
{
    if (auto local = GroupDAO().findLocalGroup(groupId))
        co_return local;
    // Taken before the await: the user may change while the request is under way, and the reply
    // must not be stored for someone else.
    const qint64 uid = sessionuid::current();
    try {
        const ApiResponse r = co_await ApiClient::instance().get(QStringLiteral("/group/info"), groupParam(groupId));
        if (!r.isOk() || !sessionuid::stillCurrent(uid))
            co_return std::nullopt;
        const Json data = r.data();
        Json record = Json::object();
        // Stored under the group asked for, whatever id the reply names.
        record["groupId"] = groupId;
        record["name"] = firstOf(data, {"name"});
        record["avatar"] = firstOf(data, {"avatar"});
        record["ownerId"] = firstOf(data, {"owner_id", "ownerId"});
        record["notice"] = firstOf(data, {"notice"});
        // Null entries are left out of the INSERT, and missing times become the present. A row
        // marked deleted also gets here, since the local lookup ignores it, and is replaced by an
        // undeleted one.
        GroupDAO().insertOrReplaceAll({record});
        co_return Json{{"group_id", record["groupId"]},
                       {"name", record["name"]},
                       {"avatar", record["avatar"]},
                       {"owner_id", record["ownerId"]},
                       {"notice", record["notice"]}};
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 加载群信息失败: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<QList<Json>> GroupDAO::loadMembers(qint64 groupId, bool forceRefresh)
{
    if (!forceRefresh) {
        QList<Json> local = GroupDAO().findLocalMembers(groupId);
        // No rows means not loaded yet, so a group without stored members is requested again on
        // each call.
        if (!local.isEmpty())
            co_return local;
    }
    const qint64 uid = sessionuid::current();
    try {
        const ApiResponse r = co_await ApiClient::instance().get(QStringLiteral("/group/members"), groupParam(groupId));
        if (!r.isOk() || !sessionuid::stillCurrent(uid))
            co_return {};
        const QList<Json> records = memberList(r.data());
        // Adds or replaces rows only; the group's member_count is not updated on this path.
        GroupDAO().insertOrReplaceMembers(groupId, records);
        co_return records;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 加载群成员失败: ") + QString::fromUtf8(e.what());
    }
    co_return {};
}

QCoro::Task<std::optional<GroupDAO::Synced>> GroupDAO::fetchGroupAndMembers(qint64 groupId)
{
    try {
        // Nobody signed in: nothing to fetch for.
        DBHelper::instance().ensureDatabase();
        const qint64 uid = sessionuid::current();
        ApiClient &api = ApiClient::instance();
        ApiResponse info = co_await api.get(QStringLiteral("/group/info"), groupParam(groupId));
        if (!sessionuid::stillCurrent(uid))
            co_return std::nullopt;
        ApiResponse members = co_await api.get(QStringLiteral("/group/members"), groupParam(groupId));
        if (!sessionuid::stillCurrent(uid))
            co_return std::nullopt;
        Synced out;
        if (info.isOk())
            out.info = info.takeData();
        // A failed reply leaves this unset and the stored members untouched. A successful one with
        // null data gives an empty list, which storeSyncedGroup applies by deleting every member
        // and setting the count to 0.
        if (members.isOk())
            out.members = memberList(members.takeData());
        co_return out;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 同步群与成员失败: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> GroupDAO::syncGroupAndMembers(qint64 groupId)
{
    std::optional<Synced> synced = co_await fetchGroupAndMembers(groupId);
    if (!synced)
        co_return;
    try {
        // Both answers are in: apply them together, without any request in between.
        GroupDAO().storeSyncedGroup(groupId, synced->info, synced->members);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 同步群与成员失败: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<qint64> GroupDAO::getMemberCount(qint64 groupId)
{
    const qint64 stored = GroupDAO().countMembers(groupId);
    if (stored > 0)
        co_return stored;
    co_await syncGroupAndMembers(groupId);
    // Counts the member rows again because the synchronisation reports no outcome; if it failed,
    // this is still 0.
    co_return GroupDAO().countMembers(groupId);
}
