// A conversation's summary (the preview, type, status, sender and time its row shows) and
// the conversation's last message it is read from.
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/db/worker_connection.h"
#include "core/store/chat_store.h"
#include "core/store/unsaved_writes.h"

#include <QDebug>
#include <QSqlQuery>
#include <limits>

namespace {

// Long payloads whose preview is kept; more are rare (a conversation ending in a long text).
constexpr qsizetype kKeptPreviews = 256;

const QString kLastMsg = QStringLiteral("last_msg");
const QString kLastType = QStringLiteral("last_msg_type");
const QString kLastStatus = QStringLiteral("last_msg_status");
const QString kLastFrom = QStringLiteral("last_from_uid");
const QString kLastAt = QStringLiteral("last_msg_at");
const QString kUpdatedAt = QStringLiteral("updated_at");

} // namespace

QString ChatStore::summaryPreview(const QString &msgType, const QString &payload, qint64 fromUid, qint64 uid)
{
    const Json parsed = json::parse(payload).value_or(Json());
    const QString preview = msgPreview(msgType, parsed);
    // An own message that mentions everyone did not mention the user.
    return fromUid == uid ? preview : markedPreview(preview, parsed, uid);
}

void ChatStore::rememberPreview(const QString &msgId, const QString &preview)
{
    if (m_longPreviews.size() >= kKeptPreviews)
        m_longPreviews.clear();
    m_longPreviews.insert(msgId, preview);
}

namespace {

struct Head
{
    qint64 seq;
    QString msgId;
};

// The newest stored message's place and id (below `beforeSeq` when given), without reading
// its row's later columns: a long payload stands before them.
std::optional<Head> newestHead(qint64 convId, std::optional<qint64> beforeSeq)
{
    static const QString sql = QStringLiteral(
        "SELECT local_seq, msg_id FROM im_message_local WHERE conv_id = ? AND local_seq < ? "
        "AND (deleted IS NULL OR deleted = 0) ORDER BY local_seq DESC LIMIT 1");
    auto st = DBHelper::instance().select(sql, {convId, beforeSeq.value_or(std::numeric_limits<qint64>::max())});
    if (!st.next())
        return std::nullopt;
    const auto row = st.row();
    return Head{row.toInt64(0), row.toText(1)};
}

} // namespace

std::optional<ChatStore::LastMessage> ChatStore::lastMessageOf(qint64 convId, const QSet<QString> &gone) const
{
    // A deletion still kept behind the gate has not reached the file: its row is gone too.
    const UnsavedWrites &unsaved = UnsavedWrites::instance();
    const auto isGone = [&](const QString &msgId) {
        return gone.contains(msgId) || (!unsaved.isEmpty() && unsaved.holds(QStringLiteral("delete-msg:%1;").arg(msgId)));
    };
    std::optional<Head> head = newestHead(convId, std::nullopt);
    while (head && isGone(head->msgId))
        head = newestHead(convId, head->seq);
    // The list holds the freshest state of what it holds, and what the disk had no room for.
    const auto it = m_messages.constFind(convId);
    if (it != m_messages.cend() && !it->isEmpty()) {
        const MessageModel &tail = it->constLast();
        if (!head || !tail.localSeq || *tail.localSeq > head->seq)
            return LastMessage{tail, false};
        for (auto m = it->crbegin(); m != it->crend(); ++m)
            if (m->msgId == head->msgId)
                return LastMessage{*m, false};
    }
    if (!head)
        return std::nullopt;
    std::optional<MessageDAO::Newest> stored = MessageDAO().newestIn(convId, head->seq + 1, kLongRowUnits);
    if (!stored)
        return std::nullopt;
    return LastMessage{std::move(stored->message), stored->payloadLeft};
}

void ChatStore::syncSummary(qint64 convId, const QSet<QString> &gone, const QVariantMap &extra)
{
    std::optional<LastMessage> last;
    try {
        last = lastMessageOf(convId, gone);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ChatStore] ❌ 读取会话的最后一条消息失败:" << convId << e.what();
        if (!extra.isEmpty())
            writeConvFields(convId, extra);
        return;
    }
    if (!last) {
        if (!extra.isEmpty())
            writeConvFields(convId, extra);
        clearSummary(convId);
        return;
    }
    const MessageModel &m = last->message;
    QVariantMap fields = extra;
    if (!last->payloadLeft && m.payload.size() < kLongRowUnits) {
        fields.insert(kLastMsg, summaryPreview(m.msgType, m.payload, m.fromUid, me()));
    } else if (const auto kept = m_longPreviews.constFind(m.msgId); kept != m_longPreviews.cend()) {
        fields.insert(kLastMsg, *kept);
    } else {
        // Read and parsed on a worker; the row keeps its text meanwhile.
        detached(previewLater(convId, m.msgId));
    }
    fields.insert(kLastType, m.msgType);
    fields.insert(kLastStatus, m.status);
    fields.insert(kLastFrom, m.fromUid);
    fields.insert(kLastAt, m.timestamp);
    fields.insert(kUpdatedAt, m.timestamp);
    // Unchanged: neither written nor told.
    if (extra.isEmpty()) {
        if (const auto listed = conversation(convId);
            listed && (!fields.contains(kLastMsg) || listed->lastMsg == fields.value(kLastMsg).toString())
            && listed->lastMsgType == m.msgType && listed->lastMsgStatus == m.status && listed->lastFromUid == m.fromUid
            && listed->lastMsgAt == Conversation::isoFromMillis(m.timestamp)
            && listed->updatedAt == Conversation::isoFromMillis(m.timestamp))
            return;
    }
    writeConvFields(convId, fields);
}

QCoro::Task<void> ChatStore::previewLater(qint64 convId, QString msgId)
{
    if (m_previewsReading.contains(msgId))
        co_return;
    m_previewsReading.insert(msgId);
    const quint64 epoch = m_epoch;
    const qint64 uid = me();
    auto reading = WorkerConnection::readRows([msgId, uid](const QSqlDatabase &db) {
        QList<Json> out;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT msg_type, payload, from_uid FROM im_message_local WHERE msg_id = ?"));
        q.addBindValue(msgId);
        if (q.exec() && q.next())
            out.append(Json{{"preview", json::toStd(summaryPreview(q.value(0).toString(), q.value(1).toString(),
                                                                   q.value(2).toLongLong(), uid))}});
        return out;
    });
    const std::optional<QList<Json>> rows = co_await std::move(reading);
    m_previewsReading.remove(msgId);
    if (epoch != m_epoch || !rows || rows->isEmpty())
        co_return;
    rememberPreview(msgId, json::str(rows->constFirst(), "preview"));
    syncSummary(convId);
}
