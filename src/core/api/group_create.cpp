/*
 * Creates a group on the server and mirrors it locally. groupCreateRefusal() is the check to make
 * before sending; createGroup() does not call it. createGroup() builds the body, posts it, takes
 * the new id from the reply, then writes the group row and after it the conversation. Problems
 * with the reply's data are thrown and end in the same catch as transport and storage errors,
 * giving Failed.
 */
#include "core/api/group_create.h"

#include "core/api/api_client.h"
#include "core/auth/auth_store.h"
#include "core/db/group_dao.h"
#include "core/store/chat_store.h"

#include <QDateTime>
#include <QDebug>
#include <QStringList>
#include <stdexcept>

namespace {

// "group_id", else "groupId", else "id"; only a positive JSON integer within 63 bits is an
// id (a cast would turn 2^64−1 into −1; 0 and below name no group).
qint64 groupIdOf(const Json &data)
{
    // The first key present decides, even when its value is unusable: {"group_id": null, "id": 5}
    // throws and does not fall back to 5.
    for (const char *key : {"group_id", "groupId", "id"}) {
        if (!data.contains(key))
            continue;
        const Json &v = data[key];
        const std::optional<qint64> id = v.is_number_integer() ? json::positiveId(v) : std::nullopt;
        if (!id)
            throw std::runtime_error(std::string("群 id 不是整数: ") + v.dump());
        return *id;
    }
    throw std::runtime_error("回复中没有群 id");
}

} // namespace

QString groupCreateRefusal(const QString &trimmedName, bool anyPicked)
{
    if (trimmedName.isEmpty())
        return QStringLiteral("请输入群名称");
    if (!anyPicked)
        return QStringLiteral("请选择好友");
    return QString();
}

// The avatar and the notice go out as empty strings, not left out. Members picked in the order 7,
// 3, 12 are sent as "7,3,12".
Json groupCreateBody(const QString &name, const QList<qint64> &memberIds)
{
    QStringList ids;
    ids.reserve(memberIds.size());
    for (qint64 id : memberIds)
        ids.append(QString::number(id));
    return Json{{"groupName", json::toStd(name)}, {"avatar", ""}, {"notice", ""}, {"memberIds", json::toStd(ids.join(u','))}};
}

QCoro::Task<GroupCreation> createGroup(QString name, QList<qint64> memberIds)
{
    GroupCreation result;
    try {
        const Json body = groupCreateBody(name, memberIds);
        auto request = ApiClient::instance().post(QStringLiteral("/group/create"), body);
        // Nothing is awaited between post() and this read, so it is still the account the request
        // was sent for.
        const qint64 uid = AuthStore::instance().uid();
        const ApiResponse reply = co_await std::move(request);
        // The result stays Failed with groupId 0, even if the server did create the group.
        if (AuthStore::instance().uid() != uid) // signed out meanwhile: nothing to store
            co_return result;
        if (!reply.isOk()) {
            result.outcome = GroupCreation::Refused;
            result.message = reply.message();
            co_return result;
        }
        const Json data = reply.data();
        if (!data.is_object())
            throw std::runtime_error("回复中没有 data");
        const qint64 groupId = groupIdOf(data);
        const QString avatar = json::str(data, "avatar");
        // The row goes in before the conversation. If the conversation step throws, the row stays
        // and the outcome is Failed.
        GroupDAO().insertOrReplaceAll({Json{
            {"groupId", groupId},
            {"name", json::toStd(name)},
            {"avatar", json::toStd(avatar)},
            {"ownerId", AuthStore::instance().uid()},
            {"notice", ""},
            {"deleted", 0},
            // Milliseconds, as the server's rows and GROUP_CREATED carry it.
            {"createdAt", QDateTime::currentMSecsSinceEpoch()},
        }});
        auto conv = ChatStore::instance().getOrCreateGroupConv(groupId, name, QString());
        co_await std::move(conv);
        result.outcome = GroupCreation::Created;
        // Set only once both local writes are done, so a nonzero groupId always comes with
        // Created.
        result.groupId = groupId;
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 创建群失败:" << e.what();
        result.outcome = GroupCreation::Failed;
    }
    co_return result;
}
