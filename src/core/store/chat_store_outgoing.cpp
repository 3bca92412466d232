// Messages the user composes or forwards: stored first (or neither shown nor sent), then
// confirmed by their echo or failed when none comes in time.
#include "core/api/oss_uploader.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/db/worker_connection.h"
#include "core/store/chat_store.h"
#include "core/store/chat_store_hold.h"
#include "core/store/unsaved_writes.h"
#include "utils/logged_task.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPromise>
#include <QSqlQuery>
#include <QTimer>
#include <utility>

namespace {

// Media are judged by their upload: it marks them sent or failed.
bool judgedByUpload(const QString &msgType)
{
    return msgType == MessageType::Image || msgType == MessageType::File || msgType == MessageType::Video
           || msgType == MessageType::Voice;
}

// A long text stored for a user who signed out meanwhile never goes out: failed in that
// user's file, as sign-out fails the messages it stops.
QCoro::Task<void> failStoredIn(QString path, QString msgId)
{
    auto writing = WorkerConnection::writeInWorker(
        std::move(path), {{QStringLiteral("UPDATE im_message_local SET status = ? WHERE msg_id = ?"),
                           {QString(MessageStatus::Failed), std::move(msgId)}}});
    co_await std::move(writing);
}

} // namespace

OutgoingPlace ChatStore::takeOutgoingPlace()
{
    auto *done = new QPromise<void>();
    done->start();
    OutgoingPlace place;
    place.m_before = std::exchange(m_lastOutgoing, done->future());
    place.m_mine = std::shared_ptr<void>(done, [](void *p) {
        auto *promise = static_cast<QPromise<void> *>(p);
        promise->finish();
        delete promise;
    });
    return place;
}

void ChatStore::messageFrameWritten(const QString &msgId)
{
    const auto it = m_unwritten.constFind(msgId);
    if (it == m_unwritten.cend())
        return;
    const qint64 convId = it.value();
    m_unwritten.erase(it);
    armConfirmTimer(convId, msgId);
}

void ChatStore::failUnwritten()
{
    const QHash<QString, qint64> dropped = std::exchange(m_unwritten, {});
    failStored(dropped.keys());
}

void ChatStore::failStopped()
{
    QStringList ids = std::exchange(m_unwritten, {}).keys() + std::exchange(m_confirming, {}).keys();
    for (const QString &id : OssUploader::runningIds()) {
        OssUploader::cancelIfRunning(id);
        ids.append(id);
    }
    failStored(ids);
}

void ChatStore::failStored(const QStringList &msgIds)
{
    const QString failedStatus(MessageStatus::Failed);
    QSet<qint64> convs;
    MessageDAO dao;
    for (const QString &id : msgIds) {
        try {
            const auto owner = dao.ownerOf(id);
            if (!owner || owner->fromUid != me() || owner->status != MessageStatus::Sending)
                continue;
            // An upload's payload says so too (a short one: a path and sizes): no longer.
            std::optional<MessageModel> failed;
            if (judgedByUpload(owner->msgType))
                failed = patchUpload(owner->convId, id, UploadChange::Failed, 0.0);
            QVariantMap fields{{QStringLiteral("status"), failedStatus}};
            if (failed)
                fields.insert(QStringLiteral("payload"), failed->payload);
            writeOrKeep(QStringLiteral("failed:%1;").arg(id), [id, convId = owner->convId, fields] {
                MessageDAO().updateFields(id, convId, fields);
            });
            setMessageStatus(owner->convId, id, failedStatus);
            convs.insert(owner->convId);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[ChatStore] ❌ 标记发送失败时出错:" << e.what();
        }
    }
    for (const qint64 convId : std::as_const(convs))
        syncSummary(convId);
}

QCoro::Task<void> ChatStore::failStranded()
{
    if (m_strandedEpoch == m_epoch)
        co_return;
    m_strandedEpoch = m_epoch;
    const quint64 epoch = m_epoch;
    const qint64 uid = me();
    const qint64 before = m_sessionStartMs;
    // The whole table is looked through: off this thread. Only messages of an earlier
    // session: this one's are on their way.
    auto reading = WorkerConnection::readRows([uid, before](const QSqlDatabase &db) {
        QList<Json> out;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT msg_id FROM im_message_local WHERE status = ? AND from_uid = ? "
                                 "AND timestamp < ? AND (deleted IS NULL OR deleted = 0)"));
        q.addBindValue(QString(MessageStatus::Sending));
        q.addBindValue(uid);
        q.addBindValue(before);
        if (q.exec())
            while (q.next())
                out.append(Json(json::toStd(q.value(0).toString())));
        return out;
    });
    const std::optional<QList<Json>> rows = co_await std::move(reading);
    if (epoch != m_epoch || !rows)
        co_return;
    const QStringList running = OssUploader::runningIds();
    QStringList stranded;
    for (const Json &row : *rows)
        if (const QString id = json::toQString(row.get<std::string>()); !running.contains(id))
            stranded.append(id);
    failStored(stranded);
}

bool ChatStore::isLongRow(qint64 convId, const QString &msgId) const
{
    if (m_longOwn.contains(msgId))
        return true;
    const auto it = m_messages.constFind(convId);
    if (it != m_messages.cend())
        for (const MessageModel &m : *it)
            if (m.msgId == msgId)
                return m.payload.size() >= kLongRowUnits;
    return false;
}

QCoro::Task<void> ChatStore::writeLongRow(QString key, QString sql, QVariantList args, std::function<void()> again,
                                          qint64 summaryOf)
{
    UnsavedWrites &unsaved = UnsavedWrites::instance();
    const quint64 epoch = m_epoch;
    // Behind writes already waiting, never before them. Those kept only while another
    // worker wrote go in first, then this one on its worker: kept with them, it would be
    // written on this thread.
    if (!unsaved.isEmpty() && !unsaved.refused()) {
        auto before = unsaved.writtenSoFar();
        co_await std::move(before);
        if (epoch != m_epoch)
            co_return;
    }
    if (!unsaved.isEmpty()) {
        unsaved.keep(key, std::move(again));
        co_return;
    }
    const QString path = DBHelper::instance().ensureDatabase().databaseName();
    // Received frames wait meanwhile: their writes on this thread's connection would find
    // the file locked.
    ChatStoreHold hold;
    try {
        auto writing = WorkerConnection::writeInWorker(path, {{std::move(sql), std::move(args)}});
        co_await std::move(writing);
    } catch (const DbFull &) {
        if (epoch != m_epoch)
            co_return;
        qWarning().noquote() << "[ChatStore] ⚠️ 磁盘已满，稍后写入:" << key;
        UnsavedWrites::instance().keep(key, std::move(again));
    }
    if (summaryOf != 0 && epoch == m_epoch)
        syncSummary(summaryOf);
}

void ChatStore::armConfirmTimer(qint64 convId, const QString &msgId)
{
    m_confirming.insert(msgId, convId);
    QTimer::singleShot(m_timings.confirmMs, this, [this, convId, msgId, epoch = m_epoch] {
        if (epoch != m_epoch)
            return; // the sign-out failed it
        m_confirming.remove(msgId);
        const auto it = m_messages.constFind(convId);
        if (it == m_messages.cend())
            return;
        for (const MessageModel &m : *it) {
            if (judgedByUpload(m.msgType))
                continue;
            if (m.msgId == msgId && m.status == MessageStatus::Sending) {
                if (m.payload.size() >= kLongRowUnits) {
                    const auto statement = MessageDAO::updateStatusStatement(msgId, QString(MessageStatus::Failed));
                    detached(writeLongRow(QStringLiteral("failed:%1;").arg(msgId), statement.sql, statement.args,
                                          [msgId] { MessageDAO().updateStatus(msgId, QString(MessageStatus::Failed)); },
                                          convId));
                } else {
                    writeOrKeep(QStringLiteral("failed:%1;").arg(msgId),
                                [msgId] { MessageDAO().updateStatus(msgId, QString(MessageStatus::Failed)); });
                }
                setMessageStatus(convId, msgId, QString(MessageStatus::Failed));
                syncSummary(convId);
                return;
            }
        }
    });
}

QCoro::Task<MessageModel> ChatStore::addLocalMessage(Json payload, qint64 convId, qint64 fromUid, QString msgId,
                                                     QString msgType, qint64 toUid, std::optional<Json> replyTo,
                                                     OutgoingPlace place)
{
    // Known from the start, so that an echo arriving meanwhile is matched to it.
    m_localPending.insert(msgId, convId);
    if (!place.isTaken())
        place = takeOutgoingPlace();
    try {
        // After the messages sent before it (their frames included: the wait ends in a
        // later turn of the event loop than theirs).
        if (place.m_before.isValid() && !place.m_before.isFinished()) {
            QFuture<void> ahead = place.m_before;
            co_await ahead;
        }
        // A long text's stored form is written on a worker: megabytes took the UI thread
        // well past a frame.
        auto writing = writePayload(std::move(payload));
        PayloadWritten written = co_await std::move(writing);
        if (written.cleared)
            throw std::runtime_error("[ChatStore] 已退出登录，消息未保存");
        payload = std::move(written.payload);
        // Writes a full disk held back go first; while they still cannot, neither can this.
        auto before = UnsavedWrites::instance().writtenSoFar();
        if (!co_await std::move(before))
            throw DbFull("[ChatStore] 存储空间不足，暂存的写入仍未完成");
        // An echo handled before this call began stored the message as sent already.
        if (const auto stored = MessageDAO().findByMsgId(msgId); stored && stored->convId == convId
                                                                && stored->fromUid == fromUid
                                                                && stored->status == MessageStatus::Sent)
            m_earlyEchoes.insert(msgId);
        const qint64 now = nowMs();
        const auto statusNow = [this, &msgId] {
            return QString(m_earlyEchoes.contains(msgId) ? MessageStatus::Sent : MessageStatus::Sending);
        };
        const MessageModel message(msgId, convId, fromUid, toUid, msgType,
                                   written.text ? std::move(*written.text) : json::dumpString(payload), now, statusNow(),
                                   std::nullopt,
                                   replyTo ? std::optional<QString>(json::dumpString(*replyTo)) : std::nullopt);
        // All or nothing: a message that cannot be stored is neither shown nor sent, and its
        // conversation (created for it when new) does not show it as its last one.
        MessageModel saved = message;
        if (written.text) {
            // A long text goes in on a connection of its own on a worker (binding and
            // writing megabytes held this thread over 100 ms), with its conversation's
            // summary; received frames wait meanwhile (`written.hold`). A new conversation's
            // row comes first, empty, as opening its chat would leave it.
            const QString preview = msgPreview(msgType, payload);
            rememberPreview(msgId, preview);
            const QVariantMap row = convFieldsRow({{QStringLiteral("last_msg"), preview},
                                                   {QStringLiteral("last_msg_type"), msgType},
                                                   {QStringLiteral("last_msg_status"), message.status},
                                                   {QStringLiteral("last_from_uid"), fromUid},
                                                   {QStringLiteral("last_msg_at"), now}});
            if (!ConversationDAO().exists(convId))
                writeConvRow(convId, toUid);
            const quint64 epoch = m_epoch;
            const QString path = DBHelper::instance().ensureDatabase().databaseName();
            auto writing = WorkerConnection::writeInWorker(
                path, {ConversationDAO::updateFieldsStatement(convId, row), MessageDAO::insertStatement(message)});
            const qint64 seq = co_await std::move(writing);
            if (epoch != m_epoch) {
                detachedLogged(failStoredIn(path, msgId), "mark a long text failed");
                throw std::runtime_error("[ChatStore] 已退出登录，消息未发送");
            }
            saved = message.copyWith({.localSeq = seq});
            m_longOwn.insert(msgId);
        } else {
            saved = DBHelper::instance().withLock([&] {
                if (!ConversationDAO().exists(convId))
                    writeConvRow(convId, toUid);
                return MessageDAO().insert(message);
            });
        }
        // The first message of a new conversation shows it in the list at once.
        if (!hasConversation(convId))
            if (const auto stored = ConversationDAO().findById(convId))
                adoptStoredRow(*stored);
        appendToList(convId, saved);
        written.hold.reset();
        const bool echoed = m_earlyEchoes.contains(msgId);
        m_localPending.remove(msgId);
        m_earlyEchoes.remove(msgId);
        if (echoed)
            markEchoed(convId, msgId);
        syncSummary(convId);
        _scheduleConvNotify();
        if (!echoed && !judgedByUpload(msgType))
            m_unwritten.insert(msgId, convId);
        co_return message;
    } catch (...) {
        m_localPending.remove(msgId);
        m_earlyEchoes.remove(msgId);
        throw;
    }
}

QCoro::Task<void> ChatStore::addOutgoingMessage(MessageModel message, QString frameType)
{
    // As for a composed message: stored first, or neither shown nor sent.
    auto before = UnsavedWrites::instance().writtenSoFar();
    if (!co_await std::move(before))
        throw DbFull("[ChatStore] 存储空间不足，暂存的写入仍未完成");
    DBHelper::instance().withLock([&] {
        if (!ConversationDAO().exists(message.convId))
            writeConvRow(message.convId, message.toUid);
        MessageDAO().insert(message);
    });
    appendToList(message.convId, message, 120);
    Json summary{{"convId", message.convId},
                 {"fromUid", message.fromUid},
                 {"toUid", message.toUid},
                 {"msgType", json::toStd(message.msgType)},
                 {"payload", json::toStd(message.payload)},
                 {"timestamp", message.timestamp},
                 {"status", json::toStd(message.status)},
                 {"type", json::toStd(frameType)}};
    auto update = updateOrCreateConversationFromMessage(std::move(summary));
    co_await std::move(update);
    emitEvent({QStringLiteral("append"), message.convId, message.msgId});
    _sort();
    _scheduleConvNotify();
}
