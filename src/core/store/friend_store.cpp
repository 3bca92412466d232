#include "core/store/friend_store.h"

#include "core/api/api_client.h"
#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/worker_connection.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_store_calls.h"
#include "core/store/frame_fields.h"

#include "utils/background_pool.h"
#include "utils/logged_task.h"
#include "utils/shown_text.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <limits>

using framefields::requireInt;
using framefields::requireText;

FriendStore &FriendStore::instance()
{
    static FriendStore *self = new FriendStore();
    return *self;
}

std::optional<Json> FriendStore::friendRecord(qint64 uid) const
{
    const auto it = m_friends.constFind(uid);
    return it == m_friends.cend() ? std::nullopt : std::optional<Json>(*it);
}

QMap<qint64, Json> FriendStore::byId(const QList<Json> &records, const char *key, const char *otherKey)
{
    QMap<qint64, Json> out;
    for (const Json &r : records)
        if (const auto id = framefields::recordId(r, key, otherKey))
            out.insert(*id, r);
    return out;
}

QCoro::Task<void> FriendStore::preload()
{
    const qint64 me = AuthStore::instance().uid();
    if (me == 0)
        co_return;
    try {
        emit changed();
        // Read on a worker: names from outside may be megabytes.
        const quint64 syncs = m_syncsStarted;
        auto read = WorkerConnection::readRows([me](const QSqlDatabase &db) { return FriendDAO::loadAllOn(db, me); });
        std::optional<QList<Json>> rows = co_await std::move(read);
        if (!AuthStore::instance().stillSignedIn(me))
            co_return;
        // A list asked of the server meanwhile is newer than the table's.
        if (m_syncsStarted == syncs) {
            m_friends = byId(rows ? *rows : FriendDAO().loadAll(me), "friend_id", "friendId");
            m_displayNames.clear();
            emit changed();
        }
        co_await syncFromServer();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ FriendStore preload error: ") + QString::fromUtf8(e.what());
        emit changed();
    }
}

QCoro::Task<void> FriendStore::syncFromServer()
{
    if (m_runningSync != 0)
        co_return;
    const quint64 sync = ++m_syncsStarted;
    m_runningSync = sync;
    const qint64 me = AuthStore::instance().uid();
    QPointer<FriendStore> self(this);
    try {
        auto request = ApiClient::instance().get(QStringLiteral("/friend/list"));
        ApiResponse reply = co_await std::move(request);
        // A reply that outlived its session must not land in the next user's table.
        if (self && reply.isOk() && AuthStore::instance().stillSignedIn(me)) {
            // Anything but a list (null and a missing "data" included) keeps the friends we
            // have: an empty table is only ever the answer "[]".
            auto data = std::make_shared<Json>(reply.takeData());
            if (!data->is_array())
                throw std::runtime_error("friend list is not a list");
            if (data->size() > kListCap) {
                qWarning().noquote() << QStringLiteral("[FriendStore] 好友列表有 %1 条，超过上限 %2，不予采用")
                                            .arg(data->size())
                                            .arg(kListCap);
                throw std::runtime_error("friend list past its cap");
            }
            // Walked, compared and written on the writer thread: a list of a hundred thousand
            // friends held the window for seconds. In one transaction, only what changed: a
            // failing record keeps the old friends, and the list is shown whole once written.
            // A list as the cache has it (each visit of the contacts asks again) is not
            // taken: the names shown, cleaned once, stay.
            auto fresh = std::make_shared<std::optional<QMap<qint64, Json>>>();
            const QMap<qint64, Json> stored = m_friends;
            auto write = WorkerConnection::writeWith(
                DBHelper::instance().ensureDatabase().databaseName(), [data, stored, fresh](const QSqlDatabase &db) {
                    QList<Json> records;
                    for (Json &r : *data)
                        if (json::idsValid(r, {"ownerId", "friendId"}))
                            records.append(std::move(r));
                    const bool written = FriendDAO::replaceAllOn(db, records, stored);
                    QMap<qint64, Json> listed = byId(records, "friendId", "friend_id");
                    if (written || listed.size() != stored.size())
                        *fresh = std::move(listed);
                });
            co_await std::move(write);
            // Cleared meanwhile (a sign-out): the list was the last session's.
            if (self && m_runningSync == sync && AuthStore::instance().stillSignedIn(me) && fresh->has_value())
                adoptList(std::move(**fresh));
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ FriendStore sync error: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // A sync of the last session (cleared meanwhile) leaves the new one's state alone.
    if (m_runningSync == sync) {
        m_runningSync = 0;
        m_remarksSet.clear();
    }
    emit changed();
    wakeServed(sync);
}

void FriendStore::adoptList(QMap<qint64, Json> fresh)
{
    // Remarks set while the list was under way were written after it: they hold.
    for (auto it = m_remarksSet.cbegin(); it != m_remarksSet.cend(); ++it)
        if (const auto f = fresh.find(it.key()); f != fresh.end())
            (*f)["remark"] = json::toStd(it.value());
    // The lists that go are let go on a worker: freeing a hundred thousand records took
    // tens of milliseconds.
    releaseInBackground(std::exchange(m_friends, std::move(fresh)));
    releaseInBackground(std::exchange(m_displayNames, {}));
    // Someone no longer a friend is greeted again when the friendship comes back.
    for (auto it = m_greeted.begin(); it != m_greeted.end();)
        it = m_friends.contains(*it) ? std::next(it) : m_greeted.erase(it);
}

void FriendStore::FreshList::await_suspend(std::coroutine_handle<> handle)
{
    store->m_listWaiters.append({needed, handle});
    store->scheduleSync();
}

void FriendStore::requestFreshList()
{
    m_freshWanted = m_syncsStarted + 1;
    scheduleSync();
}

void FriendStore::linkReady()
{
    // Nothing tells a peer of a friend's new name or avatar, nor of anything the link missed
    // while it was down: the list is asked again. The first ready link of a session follows
    // the sign-in, whose own list is fresh.
    if (std::exchange(m_linkWasReady, true))
        requestFreshList();
}

bool FriendStore::listWanted() const { return !m_listWaiters.isEmpty() || m_freshWanted > m_syncsStarted; }

void FriendStore::scheduleSync()
{
    // On the next turn: every frame taken in this one waits for that same sync.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_syncScheduled = false;
        if (m_runningSync == 0 && listWanted())
            detachedLogged(syncFromServer(), "[FriendStore]");
    });
}

void FriendStore::wakeServed(quint64 sync)
{
    QList<std::coroutine_handle<>> served;
    for (qsizetype i = 0; i < m_listWaiters.size();) {
        if (m_listWaiters[i].first <= sync)
            served.append(m_listWaiters.takeAt(i).second);
        else
            ++i;
    }
    // Those that asked while this sync ran need the next one.
    if (listWanted())
        scheduleSync();
    // Each waiter is resumed exactly once, in a turn of its own.
    for (const std::coroutine_handle<> handle : served)
        QTimer::singleShot(0, this, [handle] { handle.resume(); });
}

QString FriendStore::getDisplayName(qint64 uid, const QString &fallback) const
{
    const auto it = m_friends.constFind(uid);
    if (it == m_friends.cend())
        return fallback;
    auto known = m_displayNames.constFind(uid);
    if (known == m_displayNames.cend()) {
        QString text;
        // As far as a line shows it: every view of it shows at most a line, and a name from
        // outside may be megabytes, read again after each sync.
        for (const char *key : {"remark", "name"})
            if (text.isEmpty())
                text = showntext::boundedField(*it, key).trimmed();
        known = m_displayNames.insert(uid, text);
    }
    return known->isEmpty() ? fallback : *known;
}

void FriendStore::updateRemark(qint64 uid, const QString &remark)
{
    if (const auto it = m_friends.find(uid); it != m_friends.end()) {
        (*it)["remark"] = json::toStd(remark);
        m_displayNames.remove(uid);
        if (m_runningSync != 0)
            m_remarksSet.insert(uid, remark);
        emit changed();
    }
    // On the writer thread, after a list it may be writing: the window's connection would
    // wait for that list's transaction.
    detachedLogged(writeRemark(uid, remark), "[FriendStore]");
}

QCoro::Task<void> FriendStore::writeRemark(qint64 uid, QString remark)
{
    try {
        auto write = WorkerConnection::writeWith(DBHelper::instance().ensureDatabase().databaseName(),
                                                 [uid, remark](const QSqlDatabase &db) { FriendDAO::updateRemarkOn(db, uid, remark); });
        co_await std::move(write);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ FriendStore updateRemark error: ") + QString::fromUtf8(e.what());
    }
}

void FriendStore::setHasNewRequest(bool flag)
{
    m_hasNewRequest = flag;
    emit changed();
}

void FriendStore::clear()
{
    releaseInBackground(std::exchange(m_friends, {}));
    releaseInBackground(std::exchange(m_displayNames, {}));
    m_remarksSet.clear();
    m_runningSync = 0;
    m_hasNewRequest = false;
    m_greeted.clear();
    m_freshWanted = 0;
    m_linkWasReady = false;
    emit changed();
    // Frames still waiting for a list belonged to that session: they end now.
    wakeServed(std::numeric_limits<quint64>::max());
}

QCoro::Task<void> FriendStore::handleFriendRequest()
{
    setHasNewRequest(true);
    NotificationService::instance().notify(QStringLiteral("好友请求"), QStringLiteral("你收到一条新的好友请求"),
                                           QStringLiteral("open_new_friend"), true);
    co_return;
}

QCoro::Task<void> FriendStore::handleFriendAccepted(Json data)
{
    const qint64 peer = requireInt(data, "userId");
    const qint64 me = AuthStore::instance().uid();
    const bool wasFriend = m_friends.contains(peer);
    // The list that confirms the new friend must be one asked for after the frame; frames
    // that arrive together share it.
    co_await freshList();
    if (!AuthStore::instance().stillSignedIn(me))
        co_return;
    m_hasNewRequest = false;
    // The greeting only for someone the friend list names: the frame's id alone proves nothing.
    if (peer <= 0 || !m_friends.contains(peer)) {
        qDebug().noquote() << QStringLiteral("[FriendStore] FRIEND_ACCEPTED 的用户不在好友列表中，忽略: %1").arg(peer);
        emit changed();
        co_return;
    }
    // Once per new friend: not for one who was a friend already, nor for a repeated frame.
    if (wasFriend || m_greeted.contains(peer)) {
        emit changed();
        co_return;
    }
    m_greeted.insert(peer);
    const qint64 conv = PrivateConvId(me, peer);
    ChatStoreCalls &chat = ChatStoreCalls::instance();
    auto ensure = chat.ensureConvExists(conv, peer);
    co_await std::move(ensure);
    auto line = chat.addPrivateSystemMessage(conv, QStringLiteral("你们已经互为好友，可以开始聊天啦"), peer);
    co_await std::move(line);
    emit changed();
}

QCoro::Task<void> FriendStore::handleFriendRemove(Json data)
{
    const qint64 peer = requireInt(data, "actorUid");
    auto sync = syncFromServer();
    co_await std::move(sync);
    const qint64 conv = PrivateConvId(AuthStore::instance().uid(), peer);
    ChatStoreCalls &chat = ChatStoreCalls::instance();
    auto line = chat.addPrivateSystemMessage(conv, QStringLiteral("您已不是对方好友，将不能向对方发送消息"), peer);
    co_await std::move(line);
    const QString msgId = requireText(data, "msgId");
    chat.setMessageStatus(conv, msgId, QString(MessageStatus::Failed));
    // Only a message of this conversation: the frame names one the peer refused. On the
    // writer thread: a friend list written there must not hold the window on its lock.
    if (auto written = MessageDAO::fieldsWritten(msgId, conv, {{QStringLiteral("status"), QString(MessageStatus::Failed)}}))
        WorkerConnection::writeLogged({std::move(*written)});
    emit changed();
}

QCoro::Task<void> FriendStore::handleFriendBlocked(Json data)
{
    const qint64 peer = requireInt(data, "actorUid");
    const qint64 conv = PrivateConvId(AuthStore::instance().uid(), peer);
    auto line = ChatStoreCalls::instance().addPrivateSystemMessage(
        conv, QStringLiteral("已拉入黑名单，将不能向对方发送消息"), peer);
    co_await std::move(line);
    emit changed();
}
