#include "core/store/group_store.h"

#include "core/api/api_client.h"
#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/db/group_dao.h"
#include "core/db/worker_connection.h"
#include "core/store/frame_fields.h"
#include "utils/background_pool.h"
#include "utils/signal_wait.h"

#include <QDebug>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>
#include <chrono>
#include <exception>

namespace {

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

std::optional<qint64> memberId(const Json &member) { return framefields::recordId(member, "user_id", "userId"); }

} // namespace

GroupStore &GroupStore::instance()
{
    static GroupStore *self = new GroupStore();
    return *self;
}

QCoro::Task<void> GroupStore::preload()
{
    const Started me = started();
    try {
        // Read on a worker: a group's name and notice from outside may be megabytes.
        const QMap<qint64, Json> before = m_groups;
        auto read = WorkerConnection::readRows([](const QSqlDatabase &db) { return GroupDAO::loadAllOn(db); });
        std::optional<QList<Json>> rows = co_await std::move(read);
        if (!stillCurrent(me))
            co_return;
        QMap<qint64, Json> stored;
        // Taken over, not copied: a row may hold megabytes.
        QList<Json> table = rows ? std::move(*rows) : GroupDAO().loadAll();
        for (Json &row : table)
            if (const auto id = framefields::recordId(row, "group_id", "groupId"))
                stored.insert(*id, std::move(row));
        // A group cached while the table was read (a chat opened, an event) is newer than its row.
        if (!m_groups.isSharedWith(before))
            for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it)
                if (const auto was = before.constFind(it.key()); was == before.cend() || *was != it.value())
                    stored.insert(it.key(), it.value());
        m_groups = std::move(stored);
        emit changed();
        refreshFromServer();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ GroupStore preload 错误: ") + errorText(e);
    }
    co_return;
}

QCoro::Task<bool> GroupStore::listSynced()
{
    const quint64 epoch = m_epoch;
    if (m_listSyncs == 0 && m_listedEpoch != epoch)
        refreshFromServer();
    // Every sync ends with a change notification; the bound only guards against a lost one.
    while (m_listSyncs > 0 && m_listedEpoch != epoch && m_epoch == epoch)
        co_await signalOrTimeout(this, &GroupStore::changed, std::chrono::seconds(30));
    co_return m_epoch == epoch && m_listedEpoch == epoch;
}

QCoro::Task<void> GroupStore::refreshFromServer()
{
    const Started me = started();
    ++m_listSyncs;
    QPointer<GroupStore> self(this);
    // Those waiting for the list learn of its end, whatever it was.
    const auto ended = qScopeGuard([self] {
        if (!self)
            return;
        --self->m_listSyncs;
        emit self->changed();
    });
    try {
        auto request = ApiClient::instance().get(QStringLiteral("/group/list"));
        ApiResponse reply = co_await std::move(request);
        if (!self)
            co_return;
        // A reply that outlived its session must not land in the next user's table.
        if (!reply.isOk()) {
            qDebug().noquote() << QStringLiteral("[GroupStore] 群列表未更新: ") + reply.message();
            co_return;
        }
        if (!stillCurrent(me))
            co_return;
        auto data = std::make_shared<Json>(reply.takeData());
        if (!data->is_null() && !data->is_array())
            throw std::runtime_error("group list is not a list");
        if (data->size() > kListCap) {
            qWarning().noquote()
                << QStringLiteral("[GroupStore] 群列表有 %1 条，超过上限 %2，不予采用").arg(data->size()).arg(kListCap);
            throw std::runtime_error("group list past its cap");
        }
        // Walked, compared and written on the writer thread, in one transaction: a list of
        // fifty thousand groups held the window for seconds. Records without an integer id
        // are skipped; the cache is swapped whole once the table holds the list.
        auto fresh = std::make_shared<QMap<qint64, Json>>();
        const QMap<qint64, Json> before = m_groups;
        auto write = WorkerConnection::writeWith(
            DBHelper::instance().ensureDatabase().databaseName(), [data, before, fresh](const QSqlDatabase &db) {
                QList<Json> records;
                for (Json &r : data->is_array() ? *data : Json::array()) {
                    const auto id = framefields::recordId(r, "groupId", "group_id");
                    if (!id) {
                        qDebug().noquote() << "[GroupStore] 跳过缺少群 id 的记录";
                        continue;
                    }
                    fresh->insert(*id, r);
                    records.append(std::move(r));
                }
                // Only the rows that changed are written: the cache is kept in step with the table.
                GroupDAO::replaceAllOn(db, records, before);
            });
        co_await std::move(write);
        if (!self || !stillCurrent(me))
            co_return;
        // A group changed meanwhile (an event, an opened chat) is newer than the list's; one
        // forgotten meanwhile stays forgotten.
        if (!m_groups.isSharedWith(before)) {
            for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it)
                if (const auto was = before.constFind(it.key()); was == before.cend() || *was != it.value())
                    fresh->insert(it.key(), it.value());
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                if (!m_groups.contains(it.key()))
                    fresh->remove(it.key());
        }
        releaseInBackground(std::exchange(m_groups, std::move(*fresh)));
        m_listedEpoch = me.epoch;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ GroupStore preload 后台同步失败: ") + errorText(e);
    }
}

void GroupStore::cacheGroupAndMembers(qint64 groupId, std::optional<Json> group, QList<Json> members)
{
    // A refresh that brought nothing new changes nothing: every view would read the group
    // again for the same record.
    const auto cachedGroup = m_groups.constFind(groupId);
    const auto cachedMembers = m_members.constFind(groupId);
    const bool sameGroup = !group || (cachedGroup != m_groups.cend() && *cachedGroup == *group);
    if (sameGroup && cachedMembers != m_members.cend() && *cachedMembers == members)
        return;
    if (group)
        m_groups.insert(groupId, std::move(*group));
    m_members.insert(groupId, std::move(members));
    emit changed();
}

QCoro::Task<void> GroupStore::ensureGroupCached(qint64 groupId, bool forceRefresh)
{
    try {
        // Cached already (the store keeps its cache in step with the tables): the opening
        // does not read megabytes of names and notice from the table again.
        // A group the list brought is not read again, only its members.
        if (!m_groups.contains(groupId) || m_members.value(groupId).isEmpty()) {
            GroupDAO dao;
            const bool listed = m_groups.contains(groupId);
            std::optional<Json> row = listed ? std::nullopt : dao.findLocalGroup(groupId);
            if ((listed || row) && dao.countMembers(groupId) > 0)
                cacheGroupAndMembers(groupId, std::move(row), dao.findLocalMembers(groupId));
        }
        const bool cached = m_groups.contains(groupId) && !m_members.value(groupId).isEmpty();
        if (!forceRefresh && cached) {
            refreshGroup(groupId);
            co_return;
        }
        co_await refreshGroup(groupId);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ ensureGroupCached(%1) 失败: ").arg(groupId) + errorText(e);
    }
}

QCoro::Task<void> GroupStore::refreshGroup(qint64 groupId)
{
    const Started me = started();
    const bool leftBefore = isQuitGroup(groupId);
    try {
        auto fetch = GroupDAO::fetchGroupAndMembers(groupId);
        std::optional<GroupDAO::Synced> got = co_await std::move(fetch);
        if (!got || !stillCurrent(me) || forgetIfLeft(groupId, leftBefore))
            co_return;
        // Only what differs from the cache (kept in step with the table) is written and read
        // back: a group with megabytes of name, notice and members' names opens at each chat.
        const Json *cachedGroup = getGroup(groupId);
        if (got->info && cachedGroup && GroupDAO::groupRowMatches(*cachedGroup, *got->info))
            got->info.reset();
        const auto cachedMembers = m_members.constFind(groupId);
        if (got->members && cachedMembers != m_members.cend()
            && GroupDAO::memberRowsMatch(*cachedMembers, *got->members))
            got->members.reset();
        if (!got->info && !got->members)
            co_return;
        GroupDAO dao;
        const bool groupWritten = dao.storeSyncedGroup(groupId, got->info, got->members,
                                                       cachedMembers != m_members.cend() ? &*cachedMembers : nullptr);
        // New members change the group row's member count too; an unchanged row is not read again.
        cacheGroupAndMembers(groupId, groupWritten || !cachedGroup ? dao.findLocalGroup(groupId) : std::nullopt,
                             got->members ? dao.findLocalMembers(groupId) : m_members.value(groupId));
    } catch (const std::exception &e) {
        // The cached copy stays; the next open refreshes again.
        qDebug().noquote() << QStringLiteral("[GroupStore] 群 %1 未更新: ").arg(groupId) + errorText(e);
    }
}

QCoro::Task<std::optional<Json>> GroupStore::loadGroup(qint64 groupId)
{
    const Started me = started();
    auto task = GroupDAO::loadGroupById(groupId);
    std::optional<Json> group = co_await std::move(task);
    if (!stillCurrent(me))
        co_return std::nullopt;
    if (group) {
        m_groups.insert(groupId, *group);
        emit changed();
    }
    co_return group;
}

QCoro::Task<QList<Json>> GroupStore::loadMembers(qint64 groupId)
{
    const Started me = started();
    auto task = GroupDAO::loadMembers(groupId);
    QList<Json> members = co_await std::move(task);
    if (!stillCurrent(me))
        co_return {};
    m_members.insert(groupId, members);
    emit changed();
    co_return members;
}

const Json *GroupStore::getGroup(qint64 groupId) const
{
    const auto it = m_groups.constFind(groupId);
    return it == m_groups.cend() ? nullptr : &*it;
}

QList<Json> GroupStore::getMembers(qint64 groupId) const { return m_members.value(groupId); }

const Json *GroupStore::findMember(qint64 groupId, qint64 userId) const
{
    const auto it = m_members.constFind(groupId);
    if (it == m_members.cend())
        return nullptr;
    for (const Json &m : *it)
        if (memberId(m) == userId)
            return &m;
    return nullptr;
}

QString GroupStore::getMemberName(qint64 groupId, qint64 userId) const
{
    const Json *member = findMember(groupId, userId);
    return member ? json::str(*member, "nickname") : QString();
}

bool GroupStore::isQuitGroup(qint64 groupId) const
{
    return m_quitGroups.value(AuthStore::instance().uid()).contains(groupId);
}

void GroupStore::markQuit(qint64 groupId) { m_quitGroups[AuthStore::instance().uid()].insert(groupId); }

bool GroupStore::forgetIfLeft(qint64 groupId, bool leftBefore)
{
    // A refresh that was under way when the user left brings the group back with its
    // answer: the rows it wrote go again, and nothing is cached.
    if (leftBefore || !isQuitGroup(groupId))
        return false;
    removeLocalGroup(groupId);
    return true;
}

void GroupStore::removeLocalGroup(qint64 groupId)
{
    m_groups.remove(groupId);
    m_members.remove(groupId);
    // Forgotten in memory either way; a failed write is logged and the next refresh rewrites the table.
    WorkerConnection::writeLogged(GroupDAO::groupDeleteWritten(groupId));
    emit changed();
}

QCoro::Task<bool> GroupStore::removeMembers(qint64 groupId, QList<qint64> userIds)
{
    return memberRequest(QStringLiteral("/group/kick"), QStringLiteral("memberIds"), groupId, std::move(userIds),
                         QStringLiteral("❌ 移除失败: "), QStringLiteral("❌ removeMember 异常: "));
}

QCoro::Task<bool> GroupStore::inviteMembers(qint64 groupId, QList<qint64> userIds)
{
    return memberRequest(QStringLiteral("/group/invite"), QStringLiteral("inviteeIds"), groupId, std::move(userIds),
                         QStringLiteral("❌ 邀请失败: "), QStringLiteral("❌ inviteMembers 异常: "));
}

QCoro::Task<bool> GroupStore::memberRequest(QString path, QString idsField, qint64 groupId, QList<qint64> userIds,
                                            QString failLog, QString errorLog)
{
    if (userIds.isEmpty())
        co_return false;
    try {
        QStringList ids;
        for (qint64 id : userIds)
            ids.append(QString::number(id));
        Json form{{"groupId", json::toStd(QString::number(groupId))}, {json::toStd(idsField), json::toStd(ids.join(u','))}};
        auto request = ApiClient::instance().post(path, std::move(form), RequestOptions::form());
        const ApiResponse reply = co_await std::move(request);
        if (reply.code() == 200)
            co_return true;
        qDebug().noquote() << failLog + reply.message();
        co_return false;
    } catch (const std::exception &e) {
        qDebug().noquote() << errorLog + errorText(e);
        co_return false;
    }
}

void GroupStore::clear()
{
    m_groups.clear();
    m_members.clear();
    ++m_epoch;
}

GroupStore::Started GroupStore::started() const { return {AuthStore::instance().uid(), m_epoch}; }

bool GroupStore::stillCurrent(const Started &load) const
{
    return load.epoch == m_epoch && AuthStore::instance().stillSignedIn(load.uid);
}
