// Received one-to-one and group messages, the echo of own messages, and the conversation
// summary each message updates.
#include "core/app/app_lifecycle_notifier.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/media/message_files.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_store.h"
#include "platform/allocator.h"
#include "core/store/chat_store_hold.h"
#include "core/store/incoming_fields.h"
#include "core/store/unsaved_writes.h"
#include "utils/background_pool.h"
#include "utils/graphemes.h"

#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QDebug>

namespace {

// The data of a "PRIVATE" or "GROUP" frame, checked before anything is written.
struct Incoming
{
    qint64 convId = 0;
    qint64 fromUid = 0;
    qint64 toUid = 0;
    QString msgId;
    QString msgType;
    Json payload;
    qint64 timestamp = 0;
    std::optional<QString> replyTo;
    std::optional<QString> payloadText; // written beforehand (a long payload)

    MessageModel model(QLatin1StringView status) const
    {
        const QString payloadText = this->payloadText                ? *this->payloadText
                                    : payload.is_string() ? json::toQString(payload.get_ref<const std::string &>())
                                                          : json::dumpString(payload);
        return MessageModel(msgId, convId, fromUid, toUid, msgType, payloadText, timestamp, QString(status),
                            std::nullopt, replyTo);
    }
    // What the conversation list shows of it (the payload read in place when it is an object).
    QString preview() const
    {
        if (payload.is_string())
            return ChatStore::msgPreview(
                msgType, json::parse(json::toQString(payload.get_ref<const std::string &>())).value_or(payload));
        return ChatStore::msgPreview(msgType, payload);
    }
};

std::optional<qint64> integer(const Json &data, const char *key)
{
    const auto it = data.find(key);
    return it == data.end() ? std::nullopt : json::intOpt(*it);
}

// The data of a message frame, or why it is dropped (a reason, never the content). The
// payload is moved out of `data`, which the caller drops afterwards.
std::optional<Incoming> readIncoming(Json &data, const char **why)
{
    *why = "数据不是对象";
    if (!data.is_object())
        return std::nullopt;
    Incoming in;
    const auto conv = integer(data, "convId");
    const auto from = integer(data, "fromUid");
    *why = "会话或发送者 id 无效";
    if (!conv || !from)
        return std::nullopt;
    in.convId = *conv;
    in.fromUid = *from;
    const auto toIt = data.find("toUid");
    if (toIt != data.end() && !toIt->is_null()) {
        const auto to = json::intOpt(*toIt);
        if (!to)
            return std::nullopt;
        in.toUid = *to;
    }
    *why = "消息 id 无效";
    const auto idIt = data.find("msgId");
    const auto id = idIt == data.end() ? std::nullopt : incoming::messageId(*idIt);
    if (!id)
        return std::nullopt;
    in.msgId = *id;
    *why = "消息类型无效";
    const auto typeIt = data.find("msgType");
    if (typeIt != data.end() && !typeIt->is_null() && !typeIt->is_string())
        return std::nullopt;
    in.msgType = json::str(data, "msgType", QString(MessageType::Text));
    *why = "消息内容不是对象";
    if (const auto payload = data.find("payload"); payload != data.end())
        in.payload = std::move(*payload);
    if (!in.payload.is_object() && !incoming::payloadObject(in.payload))
        return std::nullopt;
    // Where this machine keeps a message's file is its own business: a sender cannot set it.
    if (in.payload.is_string())
        in.payload = json::toStd(MessageFiles::stripText(json::toQString(in.payload.get_ref<const std::string &>())));
    else
        MessageFiles::strip(in.payload);
    // A time that is not a number becomes now rather than failing halfway; a number no real
    // message carries (not positive, past the year 2100) drops the frame.
    *why = "时间戳超出范围";
    const auto tsIt = data.find("timestamp");
    if (tsIt != data.end() && (tsIt->is_number_integer() || tsIt->is_number_unsigned())) {
        const auto ts = json::intOpt(*tsIt);
        if (!ts || !incoming::timestampValid(*ts))
            return std::nullopt;
        in.timestamp = *ts;
    } else {
        in.timestamp = QDateTime::currentMSecsSinceEpoch();
    }
    // A quote that names no message is no quote.
    const auto replyIt = data.find("replyTo");
    if (replyIt != data.end())
        in.replyTo = incoming::replyRef(*replyIt);
    *why = nullptr;
    return in;
}

// From this many bytes of text on, a payload is written on a worker.
constexpr std::size_t kLongPayloadBytes = 64 * 1024;
bool isLongPayload(const Json &payload)
{
    if (!payload.is_object())
        return false;
    std::size_t bytes = 0;
    for (const auto &[key, value] : payload.items())
        if (value.is_string())
            bytes += value.get_ref<const std::string &>().size();
    return bytes >= kLongPayloadBytes;
}

// An id stored in another conversation or from another sender is someone else's
// message: writing it (INSERT OR REPLACE) would wipe that one.
bool foreignId(const std::optional<MessageDAO::Owner> &stored, const Incoming &in)
{
    return stored && (stored->convId != in.convId || stored->fromUid != in.fromUid);
}

void logDropped(const char *what, const Incoming &in)
{
    qDebug().noquote() << "[ChatStore] ❌ 丢弃消息:" << what << "conv" << in.convId << "msg" << in.msgId;
}

// The list, the search and the banners show a line of a message: of a long text only the
// start is kept (a whole 1 MB text was converted, written into the conversation's row and
// compared on every list change).
constexpr qsizetype kPreviewUnits = 1024;
QString previewHead(QByteArrayView utf8)
{
    // At most four bytes per unit are read: more than kPreviewUnits whole units, so a
    // sequence split at the end of the read part is always cut off.
    QString head = QString::fromUtf8(utf8.first(std::min(utf8.size(), 4 * kPreviewUnits)));
    if (head.size() > kPreviewUnits)
        head.truncate(graphemes::cutBefore(head, kPreviewUnits));
    return head;
}

// What the conversation's summary needs of a message: its preview and, of the payload, the
// mentions (not a copy of a text that may be a megabyte long).
Json summaryOf(const Incoming &in, QLatin1StringView status, const char *type, const std::optional<QString> &preview)
{
    Json mentions = Json::object();
    const auto atListOf = [&mentions](const Json &payload) {
        const auto at = payload.is_object() ? payload.find("atList") : payload.end();
        if (at != payload.end())
            mentions["atList"] = *at;
    };
    if (in.payload.is_string())
        atListOf(incoming::payloadObject(in.payload).value_or(Json()));
    else
        atListOf(in.payload);
    return Json{{"convId", in.convId},
                {"fromUid", in.fromUid},
                {"toUid", in.toUid},
                {"msgType", json::toStd(in.msgType)},
                {"payload", std::move(mentions)},
                {"timestamp", in.timestamp},
                {"status", json::toStd(QString(status))},
                {"type", type},
                {"preview", json::toStd(preview ? *preview : in.preview())}};
}

} // namespace

QCoro::Task<ChatStore::PayloadWritten> ChatStore::writePayload(Json payload)
{
    if (!isLongPayload(payload))
        co_return PayloadWritten{std::move(payload), std::nullopt, nullptr};
    auto hold = std::make_shared<ChatStoreHold>();
    const quint64 epoch = m_epoch;
    // The worker reads the payload; this thread leaves it alone until the text is back.
    auto shared = std::make_shared<Json>(std::move(payload));
    QFuture<QString> work = QtConcurrent::run(backgroundPool(), [shared] { return json::dumpString(*shared); });
    QString text = co_await work;
    if (epoch != m_epoch)
        co_return PayloadWritten{Json(), std::nullopt, hold, true};
    co_return PayloadWritten{std::move(*shared), std::move(text), hold};
}

QString ChatStore::markedPreview(QString preview, const Json &payload, qint64 uid)
{
    if (payload.is_object() && payload.contains("atList") && payload["atList"].is_array()) {
        for (const Json &id : payload["atList"]) {
            const auto n = json::intOpt(id);
            if (n && (*n == AtAllUserId || *n == uid))
                return QStringLiteral("[有人@你] ") + preview;
        }
    }
    return preview;
}

QString ChatStore::msgPreview(const QString &msgType, const Json &payload)
{
    if (payload.is_object()) {
        const auto burn = payload.find("burnSeconds");
        if (burn != payload.end() && burn->is_number_integer() && burn->get<qint64>() > 0)
            return QStringLiteral("[阅后即焚]");
    }
    const QString type = msgType.isEmpty() ? QString(MessageType::Text) : msgType;
    if (type == MessageType::Image)
        return QStringLiteral("[图片]");
    if (type == MessageType::Voice)
        return QStringLiteral("[语音]");
    if (type == MessageType::Video)
        return QStringLiteral("[视频]");
    if (type == MessageType::Sticker)
        return QStringLiteral("[贴纸]");
    const auto textOf = [](const Json &v) {
        if (v.is_null())
            return QString();
        if (v.is_string()) {
            const std::string &text = v.get_ref<const std::string &>();
            return previewHead(QByteArrayView(text.data(), qsizetype(text.size())));
        }
        return previewHead(json::dump(v));
    };
    if (type == MessageType::File) {
        if (payload.is_object() && payload.contains("name"))
            return textOf(payload["name"]);
        return QStringLiteral("[文件]");
    }
    if (payload.is_object()) {
        // Looked up, not copied: the content may be megabytes long.
        const auto content = payload.find("content");
        return content == payload.end() ? QString() : textOf(*content);
    }
    return textOf(payload);
}

bool ChatStore::listHolds(qint64 convId, const QString &msgId) const
{
    const auto it = m_messages.constFind(convId);
    if (it == m_messages.cend())
        return false;
    return std::any_of(it->cbegin(), it->cend(), [&msgId](const MessageModel &m) { return m.msgId == msgId; });
}

void ChatStore::appendToList(qint64 convId, const MessageModel &message, int keepNewest)
{
    // In place: a copy of the list per message made a burst quadratic in the list's length.
    QList<MessageModel> &list = m_messages[convId];
    list.removeIf([&message](const MessageModel &m) { return m.msgId == message.msgId; });
    list.append(message);
    if (keepNewest > 0 && list.size() > keepNewest)
        list.remove(0, list.size() - keepNewest);
    if (convId != m_activeConvId)
        boundClosedList(convId);
}

void ChatStore::boundClosedList(qint64 convId)
{
    // A conversation nobody looks at reloads its messages when it opens: of its list only the
    // newest messages stay, within a budget of payload, so that a burst of long texts to a
    // closed chat (or the pages a closed chat had loaded) does not stay in memory.
    const auto it = m_messages.find(convId);
    if (it == m_messages.end())
        return;
    QList<MessageModel> &list = *it;
    qsizetype units = 0;
    qsizetype keep = 0;
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        units += list.at(i).payload.size();
        if (keep > 0 && units > kClosedListUnits)
            break;
        ++keep;
    }
    if (keep < list.size()) {
        list.remove(0, list.size() - keep);
        if (units > kClosedListUnits)
            platform::releaseFreedMemorySoon();
    }
}

bool ChatStore::setMessageStatus(qint64 convId, const QString &msgId, const QString &status)
{
    const auto it = m_messages.constFind(convId);
    if (it == m_messages.cend())
        return false;
    QList<MessageModel> list = *it;
    for (MessageModel &m : list) {
        if (m.msgId == msgId) {
            m = m.copyWith({.status = status});
            m_messages.insert(convId, list);
            _scheduleConvNotify();
            return true;
        }
    }
    return false;
}

bool ChatStore::markEchoed(qint64 convId, const QString &msgId)
{
    bool changed = false;
    for (const MessageModel &m : m_messages.value(convId)) {
        if (m.msgId == msgId) {
            if (m.status == MessageStatus::Sending || m.status == MessageStatus::Failed)
                changed = setMessageStatus(convId, msgId, QString(MessageStatus::Sent));
            break;
        }
    }
    if (isLongRow(convId, msgId)) {
        const auto statement = MessageDAO::markEchoedStatement(msgId);
        detached(writeLongRow(QStringLiteral("echo:%1;").arg(msgId), statement.sql, statement.args,
                              [msgId] { MessageDAO().markEchoed(msgId); }, convId));
        return changed;
    }
    auto why = UnsavedWrites::Refusal::Full;
    if (UnsavedWrites::instance().mayWriteNow()) {
        try {
            return MessageDAO().markEchoed(msgId) || changed;
        } catch (const DbFull &) {
        } catch (const DbBusy &) {
            why = UnsavedWrites::Refusal::Locked;
        }
    }
    UnsavedWrites::instance().keep(QStringLiteral("echo:%1;").arg(msgId), [msgId] { MessageDAO().markEchoed(msgId); },
                                   -1, {}, why);
    return changed;
}

QCoro::Task<void> ChatStore::applyMessage(Json frame)
{
    // Read in place: the frame may carry a text of a megabyte.
    Json &data = frame.is_object() && frame.contains("data") ? frame["data"] : frame;
    const char *why = nullptr;
    auto in = readIncoming(data, &why);
    const qint64 uid = me();
    if (!in || uid <= 0) {
        qDebug().noquote() << "[ChatStore] ❌ 丢弃无法解析的单聊消息:" << (why ? why : "未登录");
        co_return;
    }
    const bool mine = in->fromUid == uid;
    if ((!mine && in->toUid != uid) || in->convId != PrivateConvId(in->fromUid, in->toUid)) {
        logDropped("不属于本人的单聊", *in);
        co_return;
    }
    if (const auto row = listedOrStored(in->convId); row && row->type != ConversationType::Private) {
        logDropped("会话类型不符", *in);
        co_return;
    }
    // Whose the id is, not the stored row: the echo of an own text of megabytes would read
    // all of it back on this thread.
    const auto stored = MessageDAO().ownerOf(in->msgId);
    if (foreignId(stored, *in)) {
        logDropped("消息 id 已属于其他会话或发送者", *in);
        co_return;
    }
    // Shown and waiting for room on the disk: delivered again, it is neither counted nor
    // stored twice.
    if (isUnsaved(in->msgId)) {
        logDropped("重复投递 (等待写入)", *in);
        co_return;
    }
    const qint64 peer = mine ? in->toUid : in->fromUid;
    auto ensure = ensureConvExists(in->convId, peer);
    co_await std::move(ensure);
    auto write = writePayload(std::move(in->payload));
    PayloadWritten written = co_await std::move(write); // later frames wait while it is held
    if (written.cleared)
        co_return; // the frame was the last user's
    std::tie(in->payload, in->payloadText) = std::pair(std::move(written.payload), std::move(written.text));

    if (!mine) {
        if (stored) {
            // Delivered again: the row and the list entry are updated where they stand,
            // keeping the file this machine downloaded for it.
            MessageModel m = in->model(MessageStatus::Received);
            if (const auto row = MessageDAO().findByMsgId(in->msgId))
                if (const QString path = MessageFiles::ownPath(row->payload); !path.isEmpty())
                    m.payload = MessageFiles::withPath(m.payload, path);
            const QVariantMap fields{{QStringLiteral("msg_type"), m.msgType},
                                     {QStringLiteral("payload"), m.payload},
                                     {QStringLiteral("timestamp"), m.timestamp},
                                     {QStringLiteral("reply_to"), m.replyTo ? QVariant(*m.replyTo) : QVariant()}};
            writeOrKeep(QStringLiteral("again:%1;%2").arg(in->msgId).arg(++m_keptSeq),
                        [msgId = in->msgId, convId = in->convId, fields] { MessageDAO().updateFields(msgId, convId, fields); });
            QList<MessageModel> list = m_messages.value(in->convId);
            for (MessageModel &held : list)
                if (held.msgId == in->msgId)
                    held = held.copyWith({.msgType = m.msgType, .payload = m.payload, .timestamp = m.timestamp});
            if (m_messages.contains(in->convId))
                m_messages.insert(in->convId, list);
            syncSummary(in->convId);
            _scheduleConvNotify();
            co_return;
        }
        const MessageModel saved = storeMessage(in->model(MessageStatus::Received), peer);
        const QString preview = in->preview();
        if (in->payloadText)
            rememberPreview(in->msgId, markedPreview(preview, in->payload, uid));
        appendToList(in->convId, saved, 60);
        auto update = updateOrCreateConversationFromMessage(summaryOf(*in, MessageStatus::Received, "PRIVATE", preview));
        co_await std::move(update);
        emitEvent({QStringLiteral("append"), in->convId, in->msgId});
        auto notice = _notifyIncoming(in->convId, in->fromUid, preview);
        co_await std::move(notice);
        _scheduleConvNotify();
        co_return;
    }

    const bool held = listHolds(in->convId, in->msgId);
    if (held || stored || m_localPending.contains(in->msgId)) {
        // The echo of a message sent from this client (possibly still being stored).
        if (!held && m_localPending.contains(in->msgId))
            m_earlyEchoes.insert(in->msgId);
        if (markEchoed(in->convId, in->msgId))
            syncSummary(in->convId);
        co_return;
    }
    // The user's message sent from another client.
    const MessageModel saved = storeMessage(in->model(MessageStatus::Sent), peer);
    if (in->payloadText)
        rememberPreview(in->msgId, in->preview());
    appendToList(in->convId, saved);
    auto update = updateOrCreateConversationFromMessage(summaryOf(*in, MessageStatus::Sent, "PRIVATE", std::nullopt));
    co_await std::move(update);
    emitEvent({QStringLiteral("append"), in->convId, in->msgId});
    _scheduleConvNotify();
}

QCoro::Task<void> ChatStore::applyGroupMessage(Json data)
{
    const char *why = nullptr;
    auto in = readIncoming(data, &why);
    if (!in || me() <= 0) {
        qDebug().noquote() << "[ChatStore] ❌ 丢弃无法解析的群消息:" << (why ? why : "未登录");
        co_return;
    }
    if (in->convId <= 0 || in->convId == SystemConvId) {
        logDropped("群 id 无效", *in);
        co_return;
    }
    if (const auto row = listedOrStored(in->convId); row && row->type != ConversationType::Group) {
        logDropped("会话不是群聊", *in);
        co_return;
    }
    const auto stored = MessageDAO().ownerOf(in->msgId);
    if (foreignId(stored, *in)) {
        logDropped("消息 id 已属于其他会话或发送者", *in);
        co_return;
    }
    auto ensure = ensureConvExists(in->convId, 0);
    co_await std::move(ensure);

    const bool mine = in->fromUid == me();
    if (mine && (listHolds(in->convId, in->msgId) || m_localPending.contains(in->msgId) || stored)) {
        if (!listHolds(in->convId, in->msgId) && m_localPending.contains(in->msgId))
            m_earlyEchoes.insert(in->msgId);
        if (markEchoed(in->convId, in->msgId))
            syncSummary(in->convId);
        co_return;
    }
    if (stored || isUnsaved(in->msgId)) {
        // Delivered again (perhaps still waiting for room on the disk): nothing new to
        // count, announce or store.
        co_return;
    }
    auto write = writePayload(std::move(in->payload));
    PayloadWritten written = co_await std::move(write); // later frames wait while it is held
    if (written.cleared)
        co_return; // the frame was the last user's
    std::tie(in->payload, in->payloadText) = std::pair(std::move(written.payload), std::move(written.text));
    const MessageModel saved = storeMessage(in->model(MessageStatus::Received), 0);
    const QString preview = in->preview();
    if (in->payloadText)
        rememberPreview(in->msgId, in->fromUid == me() ? preview : markedPreview(preview, in->payload, me()));
    appendToList(in->convId, saved, 60);
    emitEvent({QStringLiteral("append"), in->convId, in->msgId});
    auto update = updateOrCreateConversationFromMessage(summaryOf(*in, MessageStatus::Received, "GROUP", preview));
    co_await std::move(update);
    auto notice = _notifyIncoming(in->convId, in->fromUid, preview, true);
    co_await std::move(notice);
    _scheduleConvNotify();
}

QCoro::Task<void> ChatStore::updateOrCreateConversationFromMessage(Json summary)
{
    const qint64 uid = me();
    const bool group = json::str(summary, "type").toUpper() == QLatin1String("GROUP") || json::boolean(summary, "isGroup");
    const qint64 convId = json::int64(summary, "convId");
    const qint64 fromUid = json::int64(summary, "fromUid");
    const qint64 toUid = json::int64(summary, "toUid");
    const bool open = m_activeConvId == convId;

    const int idx = indexOfConv(convId);
    const auto row = idx >= 0 ? std::optional<Conversation>(m_conversations[idx]) : ConversationDAO().findById(convId);
    const Conversation base = row ? *row : Conversation::empty();

    qint64 unread = m_unreadCounts.contains(convId) ? m_unreadCounts.value(convId) : base.unread;
    unread = (fromUid == uid || open) ? 0 : unread + 1;
    m_unreadCounts.insert(convId, unread);

    QString name = base.name;
    QString avatar = base.avatar;
    if (group) {
        if (const auto g = GroupDAO().findLocalGroup(convId)) {
            if (g->contains("name") && (*g)["name"].is_string())
                name = json::str(*g, "name");
            if (g->contains("avatar") && (*g)["avatar"].is_string())
                avatar = json::str(*g, "avatar");
        }
    } else if (const auto f = FriendDAO().findByFriendId(fromUid)) {
        const QString remark = json::str(*f, "remark");
        name = !remark.isEmpty() ? remark : json::str(*f, "name", name);
        if (f->contains("avatar") && (*f)["avatar"].is_string())
            avatar = json::str(*f, "avatar");
    }

    Conversation c = base;
    c.convId = convId;
    c.ownerUid = uid;
    c.type = group ? ConversationType::Group : ConversationType::Private;
    c.targetId = group ? convId : base.targetId != 0 ? base.targetId : fromUid != uid ? fromUid : toUid;
    c.unread = unread;
    c.name = name;
    c.avatar = avatar;
    if (idx >= 0)
        m_conversations[idx] = c;
    else
        m_conversations.prepend(c);
    if (!row) // the summary below updates a row that must exist
        writeConv(convId, [&c] { ConversationDAO().insertOrReplace(c); });

    syncSummary(convId, {}, {{QStringLiteral("unread"), unread}});
    auto badge = _refreshTaskbarBadge();
    co_await std::move(badge);
}

QCoro::Task<void> ChatStore::_notifyIncoming(qint64 convId, qint64 fromUid, QString text, bool isGroup, bool isSystem)
{
    const QString payload = QStringLiteral("open_chat:%1:%2").arg(isGroup ? convId : fromUid).arg(isGroup ? 1 : 0);
    const bool foreground = AppLifecycleNotifier::instance().isForeground();
    if (isSystem) {
        NotificationService::instance().notify(QStringLiteral("系统通知"), text, payload, !foreground);
        co_return;
    }
    if (fromUid == me())
        co_return;
    const auto conv = conversation(convId);
    if (conv && conv->mute)
        co_return;
    if (foreground) {
        NotificationService::instance().playForegroundSound();
        co_return;
    }
    QString title = conv ? conv->name : QString();
    if (title.isEmpty())
        title = isGroup ? QStringLiteral("群消息") : QStringLiteral("新消息");
    NotificationService::instance().notify(title, text, payload, true);
}
