/*
 * Fetches a group's details and its member list, from the local tables where they hold them and
 * from the server otherwise, and stores what the server sent. The two loaders return the records
 * to the caller, while the sync always asks the server and only updates the tables. Failed
 * requests are logged or passed over and end in an empty result, never in an exception from the
 * request itself. Nothing is kept between calls, and no check of the signed-in user is made here,
 * so that is up to the caller.
 */
#include "core/store/group_fetch.h"

#include "core/api/api_client.h"
#include "core/db/group_dao.h"

#include <QDebug>
#include <exception>

namespace {

ApiClient::Params groupParam(qint64 groupId) { return {{QStringLiteral("groupId"), QString::number(groupId)}}; }

// The first value that is present and not null, else null: {"group_id": null, "groupId": 42} gives
// 42.
Json first(const Json &record, const char *key, const char *otherKey)
{
    for (const char *k : {key, otherKey}) {
        auto it = record.find(k);
        if (it != record.end() && !it->is_null())
            return *it;
    }
    return nullptr;
}

QList<Json> listOf(const Json &data)
{
    return data.is_array() ? QList<Json>(data.begin(), data.end()) : QList<Json>();
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

namespace groupfetch {

QCoro::Task<std::optional<Json>> loadGroupById(qint64 groupId)
{
    // A stored row wins however old it is. This read stands outside the try, so its exceptions
    // reach the caller.
    if (auto stored = GroupDAO().findLocalGroup(groupId))
        co_return stored;
    try {
        auto request = ApiClient::instance().get(QStringLiteral("/group/info"), groupParam(groupId));
        const ApiResponse reply = co_await std::move(request);
        if (!reply.isOk() || !reply.data().is_object())
            co_return std::nullopt;
        const Json g = reply.data();
        const Json id = first(g, "group_id", "groupId");
        const Json owner = first(g, "owner_id", "ownerId");
        GroupDAO().insertOrReplaceAll({Json{{"groupId", id},
                                            {"name", g.value("name", Json())},
                                            {"avatar", g.value("avatar", Json())},
                                            {"ownerId", owner},
                                            {"notice", g.value("notice", Json())}}});
        // Returned with snake_case id keys whichever form the server used, while the write above
        // is given camelCase ones.
        co_return Json{{"group_id", id},
                       {"name", g.value("name", Json())},
                       {"avatar", g.value("avatar", Json())},
                       {"owner_id", owner},
                       {"notice", g.value("notice", Json())}};
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 加载群信息失败: ") + errorText(e);
        co_return std::nullopt;
    }
}

// An empty result may mean a failed request as well as a group with no members listed; a refused
// reply leaves the table alone.
QCoro::Task<QList<Json>> loadMembers(qint64 groupId, bool forceRefresh)
{
    if (!forceRefresh) {
        QList<Json> stored = GroupDAO().findLocalMembers(groupId);
        // No stored members counts as not loaded yet, so the server is asked.
        if (!stored.isEmpty())
            co_return stored;
    }
    try {
        auto request = ApiClient::instance().get(QStringLiteral("/group/members"), groupParam(groupId));
        const ApiResponse reply = co_await std::move(request);
        if (!reply.isOk())
            co_return QList<Json>();
        const QList<Json> records = listOf(reply.data());
        GroupDAO().insertOrReplaceMembers(groupId, records);
        co_return records;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 加载群成员失败: ") + errorText(e);
        co_return QList<Json>();
    }
}

// Both replies are in before anything is stored: if either request throws, neither part is
// written.
QCoro::Task<void> syncGroupAndMembers(qint64 groupId)
{
    try {
        auto infoRequest = ApiClient::instance().get(QStringLiteral("/group/info"), groupParam(groupId));
        const ApiResponse info = co_await std::move(infoRequest);
        auto membersRequest = ApiClient::instance().get(QStringLiteral("/group/members"), groupParam(groupId));
        const ApiResponse members = co_await std::move(membersRequest);
        std::optional<Json> infoData;
        if (info.isOk() && info.data().is_object())
            infoData = info.data();
        // Unset when the server refused, which differs from an accepted reply with an empty list.
        std::optional<QList<Json>> memberRecords;
        if (members.isOk())
            memberRecords = listOf(members.data());
        GroupDAO().storeSyncedGroup(groupId, infoData, memberRecords);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 同步群与成员失败: ") + errorText(e);
    }
}

} // namespace groupfetch
