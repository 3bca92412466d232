// What an earlier run held for want of room on the disk, stored at the next sign-in of the
// same user: read and checked off the UI thread, written in transactions of a few
// milliseconds between other work, while the conversation list shows and follows.
#include "core/db/conversation_dao.h"
#include "utils/turns.h"
#include "core/db/db_helper.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/db/wal_checkpointer.h"
#include "core/db/worker_connection.h"
#include "core/store/chat_store.h"
#include "core/store/chat_store_hold.h"
#include "core/store/store_hooks.h"
#include "core/store/unsaved_spill.h"
#include "core/store/unsaved_writes.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>

namespace {
// The pause between slices while the log's checkpoint catches up.
constexpr std::chrono::milliseconds kLogPause{20};

// Takes out of `kept` the messages of groups this device has not heard of: a group first
// seen while the disk was full has no row until the group list comes, which is fetched
// after recovery starts. They wait for it, in their order.
QList<unsavedspill::Kept> takeUnknownGroups(QList<unsavedspill::Kept> &kept)
{
    QHash<qint64, bool> unknown; // by conversation
    QList<unsavedspill::Kept> later;
    DBHelper::instance().withLock([&] {
        ConversationDAO conversations;
        GroupDAO groups;
        for (const unsavedspill::Kept &k : std::as_const(kept)) {
            const qint64 convId = k.message.convId;
            if (k.peer != 0 || convId == SystemConvId || unknown.contains(convId))
                continue;
            unknown.insert(convId, !conversations.exists(convId) && !groups.findLocalGroup(convId));
        }
    });
    if (!std::any_of(unknown.cbegin(), unknown.cend(), [](bool u) { return u; }))
        return later;
    QList<unsavedspill::Kept> now;
    for (unsavedspill::Kept &k : kept)
        (k.peer == 0 && unknown.value(k.message.convId) ? later : now).append(std::move(k));
    kept = std::move(now);
    return later;
}
} // namespace

QCoro::Task<void> ChatStore::recoverHeld(qint64 uid)
{
    if (uid <= 0 || isRecovering())
        co_return;
    const quint64 epoch = m_epoch;
    m_recoveryEpoch = epoch;
    int stored = 0;
    bool stopped = false;
    QList<std::pair<QString, QList<unsavedspill::Kept>>> waiting; // files, with what waits for the group list
    const QStringList files = unsavedspill::takeForReplay(uid, UnsavedWrites::instance().journal());
    for (const QString &file : files) {
        QFuture<unsavedspill::Replay> reading =
            QtConcurrent::run(backgroundPool(), [file, uid] { return unsavedspill::read(file, uid); });
        unsavedspill::Replay replay = co_await reading;
        releaseInBackground(std::move(reading)); // its copy of the records is let go there
        // The store lives as long as the process; the session may not.
        if (epoch != m_epoch)
            break;
        if (!replay.readable)
            continue;
        QList<unsavedspill::Kept> later;
        try {
            later = takeUnknownGroups(replay.kept);
            // Read by the user before that run ended: what was stored of them unread is read too.
            if (!replay.seen.isEmpty()) {
                DBHelper::instance().withLock([&] {
                    ConversationDAO conversations;
                    for (const qint64 convId : std::as_const(replay.seen))
                        if (conversations.exists(convId))
                            conversations.updateFields(convId, {{QStringLiteral("unread"), 0}});
                });
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[DB] ⚠️ 暂存的消息暂不写入，下次登录时再试:" << e.what();
            stopped = true;
            break;
        }
        followStoredRows(replay.seen);
        auto storing = storeRecovered(std::move(replay.kept), uid, epoch);
        const std::optional<int> went = co_await std::move(storing);
        if (!went) {
            stopped = true;
            break; // the file waits for the next sign-in
        }
        stored += *went;
        if (later.isEmpty())
            unsavedspill::finish(file);
        else
            waiting.append({file, std::move(later)});
    }
    if (!stopped && !waiting.isEmpty() && epoch == m_epoch) {
        // Judged once the list is in; without the stores (no list ever comes), at once.
        bool listed = true;
        if (StoreHooks::groups) {
            auto list = StoreHooks::groups->listSynced();
            listed = co_await std::move(list);
        }
        if (!listed && epoch == m_epoch)
            qWarning().noquote() << "[DB] ⚠️ 群列表未同步，暂存的群消息下次登录时再写入";
        for (auto &[file, later] : waiting) {
            if (!listed || epoch != m_epoch)
                break;
            auto storing = storeRecovered(std::move(later), uid, epoch);
            const std::optional<int> went = co_await std::move(storing);
            if (!went)
                break;
            stored += *went;
            unsavedspill::finish(file);
        }
    }
    if (m_recoveryEpoch == epoch)
        m_recoveryEpoch.reset();
    if (epoch != m_epoch || stored == 0)
        co_return;
    qInfo().noquote() << QStringLiteral("[DB] ✅ 上次未能保存的 %1 条消息已写入").arg(stored);
    auto badge = _refreshTaskbarBadge();
    co_await std::move(badge);
}

QCoro::Task<std::optional<int>> ChatStore::storeRecovered(QList<unsavedspill::Kept> kept, qint64 uid, quint64 epoch)
{
    DBHelper &db = DBHelper::instance();
    // Tens of thousands of records: freed on a pool thread, not at the end of a turn here.
    const auto letGo = qScopeGuard([&kept] { releaseInBackground(std::move(kept)); });
    QHash<qint64, bool> allowed; // by conversation
    QSet<qint64> touched;
    int stored = 0;
    qsizetype next = 0;
    while (next < kept.size()) {
        if (epoch != m_epoch)
            co_return std::nullopt;
        // What this run holds goes first; a disk still full keeps the rest for the next sign-in.
        if (!UnsavedWrites::instance().isEmpty() || !db.isOpen() || db.inTransaction()) {
            qWarning().noquote() << "[DB] ⚠️ 暂存的消息暂不写入，下次登录时再试";
            co_return std::nullopt;
        }
        if (WalCheckpointer::instance().behind()) {
            if (!co_await turns::after(kLogPause))
                co_return std::nullopt; // the program ended: the file keeps the rest
            continue;
        }
        const qsizetype from = next;
        const int storedBefore = stored;
        QSet<qint64> slice;
        try {
            // Read only: the list is shared with the worker's result, a copy would cost a turn.
            const MessageModel &first = kept.at(next).message;
            if (first.payload.size() >= kLongRowUnits) {
                // A row this long is written on a worker's connection, its checks and
                // summary around it.
                const bool go = db.withLock([&] { return prepareRecovered(kept.at(next), allowed); });
                ++next;
                if (go) {
                    const QString file = db.ensureDatabase().databaseName();
                    ChatStoreHold hold;
                    auto writing = WorkerConnection::writeInWorker(file, {MessageDAO::insertStatement(first)});
                    co_await std::move(writing);
                    if (epoch != m_epoch)
                        co_return std::nullopt;
                    db.withLock([&] { summarizeRecovered(kept.at(from).message, uid); });
                    ++stored;
                    slice.insert(first.convId);
                }
            } else {
                db.withLock([&] {
                    QElapsedTimer clock;
                    clock.start();
                    while (next < kept.size() && kept.at(next).message.payload.size() < kLongRowUnits
                           && (next == from || clock.elapsed() < UnsavedWrites::kSliceMs)) {
                        const unsavedspill::Kept &k = kept.at(next++);
                        try {
                            if (!prepareRecovered(k, allowed))
                                continue;
                            MessageDAO().insert(k.message);
                            summarizeRecovered(k.message, uid);
                            ++stored;
                            slice.insert(k.message.convId);
                        } catch (const DbFull &) {
                            throw;
                        } catch (const std::exception &e) {
                            qWarning().noquote() << "[DB] ❌ 暂存的消息无法写入，已放弃:" << k.message.msgId << e.what();
                        }
                    }
                });
            }
        } catch (const std::exception &e) {
            // Nothing of the slice went in: the file keeps it all.
            next = from;
            stored = storedBefore;
            qWarning().noquote() << "[DB] ❌ 暂存的消息仍无法写入:" << e.what();
            followStoredRows(touched);
            co_return std::nullopt;
        }
        followStoredRows(slice);
        touched += slice;
        if (!co_await turns::next())
            co_return std::nullopt;
    }
    // An open chat reads what went in; a closed one does when it opens.
    if (m_unsavedIds.isEmpty()) {
        for (const qint64 convId : std::as_const(touched))
            m_messages.remove(convId);
        if (touched.contains(m_activeConvId))
            emitEvent({QStringLiteral("reload"), m_activeConvId, {}});
    }
    co_return stored;
}

bool ChatStore::prepareRecovered(const unsavedspill::Kept &kept, QHash<qint64, bool> &allowed)
{
    const MessageModel &m = kept.message;
    ConversationDAO conversations;
    auto known = allowed.constFind(m.convId);
    if (known == allowed.cend()) {
        // A conversation of its kind, and a group one of the user's.
        const qint64 type = m.convId == SystemConvId ? ConversationType::System
                            : kept.peer > 0          ? ConversationType::Private
                                                     : ConversationType::Group;
        const auto row = conversations.findById(m.convId);
        const bool ok = row ? row->type == type : type != ConversationType::Group || GroupDAO().findLocalGroup(m.convId);
        if (!ok)
            qWarning().noquote() << "[DB] ❌ 暂存的消息不属于本人的会话，已忽略:" << m.convId;
        known = allowed.insert(m.convId, ok);
    }
    if (!*known || MessageDAO().findByMsgId(m.msgId))
        return false; // not the user's, or it went in after all
    if (!conversations.exists(m.convId))
        conversations.insertOrReplace(m.convId == SystemConvId ? systemConvRow({}, m.timestamp) : newConvRow(m.convId, kept.peer));
    return true;
}

void ChatStore::summarizeRecovered(const MessageModel &m, qint64 uid)
{
    ConversationDAO conversations;
    const auto row = conversations.findById(m.convId);
    if (!row)
        return;
    const qint64 unread = row->unread + (m.fromUid != uid && m.status == MessageStatus::Received ? 1 : 0);
    // The conversation shows it when it is its newest message (the later of equal times).
    if (Conversation::isoFromMillis(m.timestamp) >= row->lastMsgAt || row->lastMsg.isEmpty())
        conversations.setLastMessage(m.convId, msgPreview(m.msgType, json::parse(m.payload).value_or(Json())),
                                     m.msgType, m.status, m.fromUid, m.timestamp, unread);
    else if (unread != row->unread)
        conversations.updateFields(m.convId, {{QStringLiteral("unread"), unread}});
}

void ChatStore::followStoredRows(const QSet<qint64> &convIds)
{
    if (convIds.isEmpty())
        return;
    ConversationDAO conversations;
    for (const qint64 convId : convIds) {
        const auto row = conversations.findById(convId);
        if (!row)
            continue;
        const int i = indexOfConv(convId);
        if (i < 0)
            m_conversations.append(*row);
        else
            m_conversations[i] = m_conversations[i].copyWith({.lastFromUid = row->lastFromUid,
                                                              .lastMsg = row->lastMsg,
                                                              .lastMsgAt = row->lastMsgAt,
                                                              .lastMsgStatus = row->lastMsgStatus,
                                                              .lastMsgType = row->lastMsgType,
                                                              .unread = row->unread});
        m_unreadCounts.insert(convId, row->unread);
    }
    _sort();
    _scheduleConvNotify();
}
