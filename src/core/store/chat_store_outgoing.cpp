// Messages the user composes or forwards: stored first (or neither shown nor sent), then
// confirmed by their echo or failed when none comes in time.
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/store/chat_store.h"
#include "core/store/unsaved_writes.h"

#include <QDebug>
#include <utility>
#include <QTimer>

namespace {

// Media are judged by their upload: it marks them sent or failed.
bool judgedByUpload(const QString &msgType)
{
    return msgType == MessageType::Image || msgType == MessageType::File || msgType == MessageType::Video
           || msgType == MessageType::Voice;
}

} // namespace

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
    for (auto it = dropped.cbegin(); it != dropped.cend(); ++it) {
        try {
            MessageDAO().updateStatus(it.key(), QString(MessageStatus::Failed));
        } catch (const std::exception &e) {
            qDebug().noquote() << "[ChatStore] ❌ 标记发送失败时出错:" << e.what();
        }
    }
}

void ChatStore::armConfirmTimer(qint64 convId, const QString &msgId)
{
    QTimer::singleShot(m_timings.confirmMs, this, [this, convId, msgId] {
        const auto it = m_messages.constFind(convId);
        if (it == m_messages.cend())
            return;
        for (const MessageModel &m : *it) {
            if (judgedByUpload(m.msgType))
                continue;
            if (m.msgId == msgId && m.status == MessageStatus::Sending) {
                const qint64 timestamp = m.timestamp; // `m` goes with the list replaced below
                setMessageStatus(convId, msgId, QString(MessageStatus::Failed));
                try {
                    MessageDAO().updateStatus(msgId, QString(MessageStatus::Failed));
                } catch (const std::exception &e) {
                    qDebug().noquote() << "[ChatStore] ❌ 标记发送失败时出错:" << e.what();
                }
                failSummaryOf(convId, timestamp);
                return;
            }
        }
    });
}

void ChatStore::failSummaryOf(qint64 convId, qint64 timestamp)
{
    // The row shows its last message's state: when the failed message is that one (own,
    // still "sending", stamped with the same time), the row reads failed too. A newer
    // message, from anyone, keeps the row as it is.
    const auto conv = listedOrStored(convId);
    if (!conv || conv->lastFromUid != me() || conv->lastMsgStatus != MessageStatus::Sending
        || conv->lastMsgAt != Conversation::isoFromMillis(timestamp))
        return;
    detached(_updateConvFields(convId, {{QStringLiteral("last_msg_status"), QString(MessageStatus::Failed)}}));
}

QCoro::Task<MessageModel> ChatStore::addLocalMessage(Json payload, qint64 convId, qint64 fromUid, QString msgId,
                                                     QString msgType, qint64 toUid, std::optional<Json> replyTo)
{
    // Known from the start, so that an echo arriving meanwhile is matched to it.
    m_localPending.insert(msgId, convId);
    try {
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
        const QString preview = msgPreview(msgType, payload);
        const qint64 now = nowMs();
        const auto statusNow = [this, &msgId] {
            return QString(m_earlyEchoes.contains(msgId) ? MessageStatus::Sent : MessageStatus::Sending);
        };
        const QVariantMap fields{{QStringLiteral("last_msg"), preview},
                                 {QStringLiteral("last_msg_type"), msgType},
                                 {QStringLiteral("last_msg_status"), statusNow()},
                                 {QStringLiteral("last_from_uid"), fromUid},
                                 {QStringLiteral("last_msg_at"), now}};
        const QVariantMap row = convFieldsRow(fields);
        const MessageModel message(msgId, convId, fromUid, toUid, msgType,
                                   written.text ? std::move(*written.text) : json::dumpString(payload), now, statusNow(),
                                   std::nullopt,
                                   replyTo ? std::optional<QString>(json::dumpString(*replyTo)) : std::nullopt);
        // All or nothing: a message that cannot be stored is neither shown nor sent, and its
        // conversation (created for it when new) does not show it as its last one.
        const MessageModel saved = DBHelper::instance().withLock([&] {
            if (!ConversationDAO().exists(convId))
                writeConvRow(convId, toUid);
            ConversationDAO().updateFields(convId, row);
            return MessageDAO().insert(message);
        });
        // The first message of a new conversation shows it in the list at once.
        if (!hasConversation(convId))
            if (const auto stored = ConversationDAO().findById(convId))
                adoptStoredRow(*stored);
        applyConvFields(convId, fields, row);
        appendToList(convId, saved);
        written.hold.reset();
        _scheduleConvNotify();
        const bool echoed = m_earlyEchoes.contains(msgId);
        m_localPending.remove(msgId);
        m_earlyEchoes.remove(msgId);
        if (echoed) {
            auto sent = _updateConvFields(convId, {{QStringLiteral("last_msg_status"), QString(MessageStatus::Sent)}});
            co_await std::move(sent);
        } else if (!judgedByUpload(msgType)) {
            m_unwritten.insert(msgId, convId);
        }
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
