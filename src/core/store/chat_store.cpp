// The chat store's state: the conversation list and its order, unread counts, the taskbar
// badge, the coalesced change notification and the operations on whole conversations.
#include "core/store/chat_store.h"
#include "core/store/chat_drafts.h"
#include "utils/logged_task.h"

#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/worker_connection.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/media/file_downloads.h"
#include "core/notify/taskbar_badge_service.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/unsaved_spill.h"
#include "core/store/unsaved_writes.h"
#include "utils/ui_slice.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <utility>

ChatStore &ChatStore::instance()
{
    static ChatStore *self = new ChatStore();
    return *self;
}

ChatStore::ChatStore()
{
    m_sessionStartMs = nowMs();
    m_notifyTimer.setSingleShot(true);
    connect(&m_notifyTimer, &QTimer::timeout, this, [this] {
        if (!m_notifyPending)
            return;
        emit changed();
        m_notifyPending = false;
    });
    // A download outlives the view that started it: the file it leaves is remembered here,
    // with the message, whichever chat is on screen by then.
    connect(&FileDownloads::instance(), &FileDownloads::finished, this,
            [this](const QString &msgId, qint64 convId, const QString &path) { setMessageLocalPath(convId, msgId, path); });
    connect(&UnsavedWrites::instance(), &UnsavedWrites::flushed, this, &ChatStore::adoptWrittenSeqs);
    // The link's queue ends with the program: what it still held never went out.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ChatStore::failUnwritten);
}

void ChatStore::install()
{
    ChatStore &store = instance();
    FrameSinks::chat = &store;
    FrameSinks::linkState = &store;
    AuthService::registerStoreClear(AuthService::StoreSlot::Chat, [] { return ChatStore::instance().clear(); });
}

namespace {

// The messages a frame's statements insert, as the statements give them.
QList<MessageModel> insertedMessages(const QList<DBHelper::Written> &frame)
{
    QList<MessageModel> out;
    for (const DBHelper::Written &w : frame) {
        if (!w.sql.startsWith(QLatin1String("INSERT OR REPLACE INTO im_message_local")) || w.args.size() < 9)
            continue;
        const QVariantList &a = w.args;
        out.append(MessageModel(a[0].toString(), a[1].toLongLong(), a[2].toLongLong(), a[3].toLongLong(),
                                a[4].toString(), a[5].toString(), a[6].toLongLong(), a[7].toString(), std::nullopt,
                                a[8].isNull() ? std::nullopt : std::optional<QString>(a[8].toString())));
    }
    return out;
}

QStringList insertedIds(const QList<DBHelper::Written> &frame)
{
    QStringList ids;
    for (const MessageModel &m : insertedMessages(frame))
        ids.append(m.msgId);
    return ids;
}

// Writes each frame's statements of a slice whose commit failed again, in a transaction of
// its own; gives back the frames the disk had no room for, logs those that fail otherwise.
QList<QList<DBHelper::Written>> redoFrames(const QList<QList<DBHelper::Written>> &frames)
{
    DBHelper &db = DBHelper::instance();
    QList<QList<DBHelper::Written>> full;
    for (const QList<DBHelper::Written> &frame : frames) {
        // Behind writes already waiting: kept as they are.
        if (!full.isEmpty()) {
            full.append(frame);
            continue;
        }
        try {
            db.replay(frame);
        } catch (const DbFull &) {
            full.append(frame);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ChatStore] ❌ 消息未能保存:" << insertedIds(frame).join(u',')
                                 << QStringLiteral("(%1 条语句)").arg(frame.size()) << e.what();
        }
    }
    return full;
}

} // namespace

QCoro::Task<void> ChatStore::detached(QCoro::Task<void> task)
{
    return detachedLogged(std::move(task), "[ChatStore]");
}

bool ChatStore::sliceSpent()
{
    // Shared with the link's frame taking: both together stay within one slice per pass.
    return uislice::spent(m_timings.sliceMs);
}

bool ChatStore::FrameTurn::await_ready()
{
    return store->m_frameHolds == 0 && store->m_turnWaiters.isEmpty() && !store->sliceSpent();
}

void ChatStore::releaseFrames()
{
    if (m_frameHolds > 0 && --m_frameHolds == 0 && !m_turnWaiters.isEmpty())
        scheduleTurns();
}

void ChatStore::FrameTurn::await_suspend(std::coroutine_handle<> handle)
{
    store->m_turnWaiters.append(handle);
    store->scheduleTurns();
}

bool ChatStore::SliceYield::await_ready() { return store->m_frameHolds == 0 && !store->sliceSpent(); }

void ChatStore::SliceYield::await_suspend(std::coroutine_handle<> handle)
{
    store->m_turnWaiters.prepend(handle);
    store->scheduleTurns();
}

void ChatStore::scheduleTurns()
{
    if (m_turnsScheduled)
        return;
    m_turnsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_turnsScheduled = false;
        if (m_frameHolds > 0)
            return; // releaseFrames() schedules them again
        sliceSpent(); // the slice's clock runs from here, the first frame included
        // At least one frame per turn, however the slice went.
        bool first = true;
        DBHelper &db = DBHelper::instance();
        const auto slice = [this, &first, &db] {
            // A frame that holds the rest (its payload written on a worker) ends the slice.
            while (!m_turnWaiters.isEmpty() && m_frameHolds == 0 && (std::exchange(first, false) || !sliceSpent())) {
                db.journalGroup();
                m_turnWaiters.takeFirst().resume();
            }
        };
        // What a full disk made wait is tried first, in its order.
        UnsavedWrites &unsaved = UnsavedWrites::instance();
        unsaved.flushSoon();
        // One transaction per slice: a burst is written in a few commits rather than one
        // per statement. The handlers catch their own failures, so nothing unwinds here
        // but a failing BEGIN (then the slice runs statement by statement) or COMMIT.
        // Not while a worker writes: the BEGIN would wait for its lock, and the store's
        // writes are kept until it is done anyway.
        if (db.isOpen() && !WorkerWrites::instance().underWay()) {
            const qsizetype keptBefore = unsaved.size();
            db.startJournal();
            try {
                db.withLock(slice);
                db.takeJournal();
            } catch (const std::exception &e) {
                // The views already show these frames: write them again one frame at a
                // time, so that only a frame that fails on its own is lost (and logged);
                // those the disk has no room for wait, before what the slice kept itself.
                qDebug().noquote() << "[ChatStore] ❌ 批量写入失败，逐条重试:" << e.what();
                QList<QList<DBHelper::Written>> full = db.takeJournal();
                if (unsaved.isEmpty())
                    full = redoFrames(full);
                qsizetype at = keptBefore;
                for (const QList<DBHelper::Written> &frame : full) {
                    const QList<MessageModel> inserted = insertedMessages(frame);
                    for (const MessageModel &m : inserted)
                        noteUnsaved(m.msgId);
                    unsaved.keep(
                        QStringLiteral("frame:%1;").arg(++m_keptSeq), [frame] { DBHelper::instance().replay(frame); },
                        at++, unsavedspill::record(inserted, -1));
                }
            }
        }
        slice(); // what a failing BEGIN left
        if (!m_turnWaiters.isEmpty())
            scheduleTurns();
    });
}

// The frame entries: wait for the turn, then start the body (called once: it hands its
// frame over instead of copying it).
QCoro::Task<void> ChatStore::inTurn(std::function<QCoro::Task<void>()> body)
{
    if (!co_await frameTurn())
        co_return;
    // Each arrival tries again what a full disk held back (outside a slice's transaction).
    UnsavedWrites::instance().flushSoon();
    auto task = body();
    co_await std::move(task);
}

QCoro::Task<void> ChatStore::onMessage(Json data)
{
    return inTurn([this, data = std::move(data)]() mutable { return applyMessage(std::move(data)); });
}

QCoro::Task<void> ChatStore::onGroupMessage(Json data)
{
    return inTurn([this, data = std::move(data)]() mutable { return applyGroupMessage(std::move(data)); });
}

QCoro::Task<void> ChatStore::handleSystemEvent(Json data)
{
    return inTurn([this, data = std::move(data)]() mutable { return applySystemEvent(std::move(data)); });
}

QCoro::Task<void> ChatStore::handleSystemGlobal(Json data)
{
    return inTurn([this, data = std::move(data)]() mutable { return applySystemGlobal(std::move(data)); });
}

QCoro::Task<void> ChatStore::onReadBatch(qint64 convId, QStringList msgIds)
{
    return inTurn([this, convId, ids = std::move(msgIds)]() mutable { return applyReadBatch(convId, std::move(ids)); });
}

QCoro::Task<void> ChatStore::onCallRecord(QString callId, qint64 callerUid, qint64 calleeUid,
                                          std::optional<qint64> timestamp)
{
    return inTurn([this, callId = std::move(callId), callerUid, calleeUid, timestamp]() mutable {
        return upsertCallText(std::move(callId), callerUid, calleeUid, timestamp);
    });
}

qint64 ChatStore::me() { return AuthStore::instance().uid(); }
qint64 ChatStore::nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

int ChatStore::indexOfConv(qint64 convId) const
{
    for (int i = 0; i < m_conversations.size(); ++i)
        if (m_conversations[i].convId == convId)
            return i;
    return -1;
}

std::optional<Conversation> ChatStore::conversation(qint64 convId) const
{
    const int i = indexOfConv(convId);
    return i < 0 ? std::nullopt : std::optional<Conversation>(m_conversations[i]);
}

std::optional<Conversation> ChatStore::listedOrStored(qint64 convId) const
{
    if (auto listed = conversation(convId))
        return listed;
    return ConversationDAO().findById(convId);
}

qint64 ChatStore::totalUnread() const
{
    qint64 total = 0;
    for (auto it = m_unreadCounts.cbegin(); it != m_unreadCounts.cend(); ++it) {
        const int i = indexOfConv(it.key());
        if (i >= 0 && m_conversations[i].mute)
            continue;
        total += it.value();
    }
    return total;
}

namespace {
// The list's order: pinned first, then the newest message first.
bool listedBefore(const Conversation &a, const Conversation &b)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    return a.lastMsgAt > b.lastMsgAt;
}
} // namespace

void ChatStore::_sort() { std::stable_sort(m_conversations.begin(), m_conversations.end(), listedBefore); }

void ChatStore::_sortChanged(int i)
{
    // Every message moves its conversation: place that one row where the full stable sort
    // would, instead of sorting the whole list per message.
    const int n = int(m_conversations.size());
    if (i < 0 || i >= n)
        return _sort();
    const auto other = [this, i](int k) -> const Conversation & { return m_conversations[k < i ? k : k + 1]; };
    for (int k = 1; k < n - 1; ++k)
        if (listedBefore(other(k), other(k - 1)))
            return _sort(); // the rest is out of order too: only a full sort is right
    const Conversation &x = m_conversations[i];
    int first = 0; // first of the others that x does not come after
    while (first < n - 1 && listedBefore(other(first), x))
        ++first;
    int last = first; // first of the others that comes after x
    while (last < n - 1 && !listedBefore(x, other(last)))
        ++last;
    // Among equals the stable sort keeps the earlier order.
    const int to = std::clamp(i, first, last);
    if (to < i)
        std::rotate(m_conversations.begin() + to, m_conversations.begin() + i, m_conversations.begin() + i + 1);
    else if (to > i)
        std::rotate(m_conversations.begin() + i, m_conversations.begin() + i + 1, m_conversations.begin() + to + 1);
}

void ChatStore::_scheduleConvNotify()
{
    // The first change of a burst arms the timer; later ones ride along.
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    m_notifyTimer.stop();
    m_notifyTimer.start(m_timings.notifyMs);
}

void ChatStore::notifyNow() { emit changed(); }

void ChatStore::emitEvent(ChatEvent event)
{
    QMetaObject::invokeMethod(this, [this, event] { emit chatEvent(event); }, Qt::QueuedConnection);
}

QCoro::Task<void> ChatStore::_refreshTaskbarBadge()
{
    bool anyMuted = false;
    BadgeColorMode mode = BadgeColorMode::None;
    for (auto it = m_unreadCounts.cbegin(); it != m_unreadCounts.cend(); ++it) {
        if (it.value() <= 0)
            continue;
        const int i = indexOfConv(it.key());
        if (i < 0 || !m_conversations[i].mute) {
            mode = BadgeColorMode::Red;
            break;
        }
        anyMuted = true;
    }
    if (mode != BadgeColorMode::Red && anyMuted)
        mode = BadgeColorMode::Grey;
    auto task = TaskbarBadgeService::instance().setMode(mode);
    co_await std::move(task);
}

void ChatStore::adoptStoredRow(const Conversation &row)
{
    if (indexOfConv(row.convId) >= 0)
        return;
    m_conversations.append(row);
    m_unreadCounts.insert(row.convId, row.unread);
    _sort();
    _scheduleConvNotify();
}

QCoro::Task<void> ChatStore::loadLocalCache()
{
    const QList<Conversation> rows = ConversationDAO().loadAll();
    m_conversations = rows;
    m_unreadCounts.clear();
    for (const Conversation &c : rows)
        m_unreadCounts.insert(c.convId, c.unread);
    _sort();
    sweepBurnt();
    notifyNow();
    detached(recoverHeld(me()));
    detached(failStranded());
    auto badge = _refreshTaskbarBadge();
    co_await std::move(badge);
}

QCoro::Task<void> ChatStore::reloadFromDatabase()
{
    m_messages.clear();
    auto list = loadLocalCache();
    co_await std::move(list);
    emitEvent({QStringLiteral("reload"), 0, {}});
}

QCoro::Task<void> ChatStore::ensureConvExists(qint64 convId, qint64 peerUid)
{
    ConversationDAO dao;
    if (indexOfConv(convId) >= 0 && dao.exists(convId))
        co_return; // listed and stored: nothing to adopt (the common case, once per message)
    if (const auto row = dao.findById(convId)) {
        adoptStoredRow(*row);
        co_return;
    }
    // Listed but not stored yet (the disk was full): the row waits with the listed one. A row
    // listed with nothing kept for it is written now, else its messages would have no row.
    if (indexOfConv(convId) >= 0 && UnsavedWrites::instance().holds(convKey(convId)))
        co_return;
    writeOrKeep(convKey(convId), [this, convId, peerUid] { writeConvRow(convId, peerUid); });
}

QCoro::Task<Conversation> ChatStore::getOrCreateGroupConv(qint64 groupId, QString name, QString lastMsg)
{
    for (const Conversation &c : std::as_const(m_conversations))
        if (c.type == ConversationType::Group && c.convId == groupId)
            co_return c;
    // A stored row not listed yet keeps its settings (mute, pinned, unread).
    ConversationDAO dao;
    if (const auto row = dao.findById(groupId); row && row->type == ConversationType::Group) {
        adoptStoredRow(*row);
        co_return *row;
    }
    Conversation c;
    c.convId = groupId;
    c.targetId = groupId;
    c.ownerUid = me();
    c.type = ConversationType::Group;
    c.lastMsg = lastMsg;
    c.lastMsgType = QString(MessageType::Text);
    c.lastMsgStatus = QString(MessageStatus::Sending);
    c.lastMsgAt = Conversation::isoFromMillis(nowMs());
    c.name = name;
    const int old = indexOfConv(groupId);
    if (old >= 0)
        m_conversations.removeAt(old);
    m_conversations.prepend(c);
    writeConv(groupId, [&c] { ConversationDAO().insertOrReplace(c); });
    _sort();
    _scheduleConvNotify();
    co_return c;
}

QCoro::Task<void> ChatStore::updateConvFields(qint64 convId, QVariantMap fields)
{
    auto task = _updateConvFields(convId, std::move(fields));
    co_await std::move(task);
}

QVariantMap ChatStore::convFieldsRow(const QVariantMap &fields)
{
    const qint64 now = nowMs();
    QVariantMap row = fields;
    // The time of the change, unless it is a message's (its summary keeps that message's time).
    if (const auto it = row.constFind(QStringLiteral("updated_at")); it == row.cend() || it->isNull())
        row.insert(QStringLiteral("updated_at"), now);
    // A null time means now; storing NULL would sink the row to the end of the list.
    const auto atIt = row.find(QStringLiteral("last_msg_at"));
    if (atIt != row.end() && atIt->isNull())
        *atIt = now;
    return row;
}

QCoro::Task<void> ChatStore::_updateConvFields(qint64 convId, QVariantMap fields)
{
    // A setting the database refused for good fails its caller: a switch goes back.
    if (!writeConvFields(convId, fields))
        throw DbError(QStringLiteral("会话设置无法写入: %1").arg(convId).toStdString());
    if (fields.contains(QStringLiteral("mute")) || fields.contains(QStringLiteral("unread"))) {
        auto badge = _refreshTaskbarBadge();
        co_await std::move(badge);
    }
}

bool ChatStore::writeConvFields(qint64 convId, const QVariantMap &fields)
{
    const QVariantMap row = convFieldsRow(fields);
    // A listed conversation's row is written from memory when it has to wait; another's
    // fields wait as they are.
    const WriteOutcome outcome =
        indexOfConv(convId) >= 0
            ? writeConv(convId, [&] { ConversationDAO().updateFields(convId, row); })
            : writeOrKeep(QStringLiteral("conv-fields:%1;%2").arg(convId).arg(++m_keptSeq),
                          [convId, row] { ConversationDAO().updateFields(convId, row); });
    // Refused for good: memory keeps the old values rather than show a change the file
    // will never hold.
    if (outcome == WriteOutcome::Refused)
        return false;
    applyConvFields(convId, fields, row);
    return true;
}

void ChatStore::applyConvFields(qint64 convId, const QVariantMap &fields, const QVariantMap &row)
{
    const int i = indexOfConv(convId);
    if (i >= 0) {
        const auto has = [&fields](const char *key) {
            const auto it = fields.constFind(QLatin1String(key));
            return it != fields.cend() && !it->isNull();
        };
        const auto flag = [&fields](const char *key) {
            const QVariant v = fields.value(QLatin1String(key));
            return v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong() == 1;
        };
        ConversationPatch p;
        if (has("last_msg"))
            p.lastMsg = fields.value(QStringLiteral("last_msg")).toString();
        if (has("last_msg_type"))
            p.lastMsgType = fields.value(QStringLiteral("last_msg_type")).toString();
        if (has("last_msg_status"))
            p.lastMsgStatus = fields.value(QStringLiteral("last_msg_status")).toString();
        if (has("last_from_uid"))
            p.lastFromUid = fields.value(QStringLiteral("last_from_uid")).toLongLong();
        if (has("unread"))
            p.unread = fields.value(QStringLiteral("unread")).toLongLong();
        if (has("name"))
            p.name = fields.value(QStringLiteral("name")).toString();
        if (has("avatar"))
            p.avatar = fields.value(QStringLiteral("avatar")).toString();
        if (fields.contains(QStringLiteral("last_msg_at")))
            p.lastMsgAt = Conversation::isoFromMillis(row.value(QStringLiteral("last_msg_at")).toLongLong());
        if (has("mute"))
            p.mute = flag("mute");
        if (has("pinned"))
            p.pinned = flag("pinned");
        m_conversations[i] = m_conversations[i].copyWith(p);
        // Memory writes the row again whole when a write has to wait.
        m_conversations[i].updatedAt = Conversation::isoFromMillis(row.value(QStringLiteral("updated_at")).toLongLong());
        _sortChanged(i);
        _scheduleConvNotify();
    }
}

void ChatStore::updateConversationName(qint64 targetId, const QString &name, qint64 convType)
{
    // A friend's uid and a group id may be the same number: match the type too.
    for (Conversation &c : m_conversations) {
        if (c.targetId == targetId && c.type == convType) {
            c = c.copyWith({.name = name});
            _scheduleConvNotify();
            return;
        }
    }
}

QCoro::Task<void> ChatStore::setUnread(qint64 convId, qint64 count)
{
    m_unreadCounts.insert(convId, count);
    if (count == 0)
        UnsavedWrites::instance().heldSeen(convId);
    auto update = _updateConvFields(convId, {{QStringLiteral("unread"), count}});
    co_await std::move(update);
    auto badge = _refreshTaskbarBadge();
    co_await std::move(badge);
}

QCoro::Task<void> ChatStore::incUnread(qint64 convId)
{
    auto task = setUnread(convId, getUnread(convId) + 1);
    co_await std::move(task);
}

QCoro::Task<void> ChatStore::clearUnread(qint64 convId)
{
    auto task = setUnread(convId, 0);
    co_await std::move(task);
}

QCoro::Task<void> ChatStore::deleteConversation(qint64 convId)
{
    // A file still coming in for it would land in the folder for nobody.
    FileDownloads::instance().cancelConversation(convId);
    // What waits to be written for it is moot; the deletion itself may have to wait.
    UnsavedWrites &unsaved = UnsavedWrites::instance();
    unsaved.drop(convKey(convId));
    unsaved.drop(QStringLiteral("msg:%1;").arg(convId));
    unsaved.forgetHeld(convId);
    writeOrKeep(QStringLiteral("delete:%1;").arg(convId), [convId] {
        ConversationDAO().remove(convId);
        MessageDAO().deleteByConv(convId);
    });
    const int i = indexOfConv(convId);
    if (i >= 0)
        m_conversations.removeAt(i);
    m_messages.remove(convId);
    const bool hadUnread = m_unreadCounts.remove(convId) > 0;
    _scheduleConvNotify();
    if (hadUnread) {
        auto badge = _refreshTaskbarBadge();
        co_await std::move(badge);
    }
}

void ChatStore::setCurrentConv(std::optional<qint64> convId)
{
    const qint64 previous = m_activeConvId;
    m_activeConvId = convId.value_or(0);
    if (previous && previous != m_activeConvId)
        boundClosedList(previous);
    notifyNow();
}

void ChatStore::setConnecting(bool connecting)
{
    m_isConnecting = connecting;
    _scheduleConvNotify();
}

void ChatStore::setConnected(bool connected)
{
    m_isConnected = connected;
    _scheduleConvNotify();
}

QCoro::Task<void> ChatStore::clear()
{
    // Nothing of this user may reach the next one's database or counts: stop the burn
    // countdowns and forget the open conversation and the messages being stored.
    for (QTimer *t : std::as_const(m_burnTimers)) {
        t->stop();
        t->deleteLater();
    }
    m_burnTimers.clear();
    FileDownloads::instance().cancelAll();
    // A last try for what a full disk held back, into this user's database.
    UnsavedWrites::instance().clear();
    m_unsavedIds.clear();
    // Frames still waiting for their turn were the last user's: they end unapplied.
    ++m_epoch;
    m_sessionStartMs = nowMs();
    if (!m_turnWaiters.isEmpty())
        scheduleTurns();
    m_activeConvId = 0;
    // The link dropped its queue before this: those frames never go out, no echo comes,
    // and the uploads stop.
    failStopped();
    m_localPending.clear();
    m_earlyEchoes.clear();
    m_longOwn.clear();
    m_longPreviews.clear();
    m_messages.clear();
    m_conversations.clear();
    m_unreadCounts.clear();
    ChatDrafts::instance().clear();
    _scheduleConvNotify();
    auto badge = _refreshTaskbarBadge();
    co_await std::move(badge);
}
