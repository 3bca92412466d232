// Notices written into conversations (screenshots, recalls, global notices, group events,
// friend notices, local tips), call records, read receipts and burn-after-reading.
#include "core/app/app_lifecycle_notifier.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/db/worker_connection.h"
#include "core/media/file_downloads.h"
#include "core/media/message_files.h"
#include "core/notify/notification_service.h"
#include "core/store/burn_ledger.h"
#include "core/store/chat_store.h"
#include "core/store/friend_names.h"
#include "core/store/unsaved_writes.h"
#include "core/models/msg_id_generator.h"
#include "utils/bidi.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

namespace {

constexpr qint64 kPrivateIdBase = 100000000LL;

QString contentPayload(const QString &text) { return json::dumpString(Json{{"content", json::toStd(text)}}); }

// The time of a notice: an integer "timestamp", else now.
qint64 timeOf(const Json &obj)
{
    const auto it = obj.is_object() ? obj.find("timestamp") : Json::const_iterator();
    if (obj.is_object() && it != obj.end() && it->is_number_integer())
        return it->get<qint64>();
    return QDateTime::currentMSecsSinceEpoch();
}

// A name as a notice line holds it: cut to a name's length, without direction controls (an
// override in it reversed the rest of the line). Only what is kept is decoded: a name may be
// megabytes.
QString nameIn(const Json &obj, const char *key)
{
    QString name = bidi::withoutControls(showntext::boundedField(obj, key, showntext::kName));
    // On the line's one line: a break in a name would start another.
    for (QChar &c : name)
        if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    return name;
}

// A name (see nameIn), else the fallback.
QString textOr(const Json &obj, const char *key, const QString &fallback)
{
    const QString s = nameIn(obj, key);
    return s.isEmpty() ? fallback : s;
}

QStringList nicknames(const Json &list)
{
    QStringList out;
    if (!list.is_array())
        return out;
    for (const Json &e : list)
        out.append(nameIn(e, "nickname"));
    return out;
}

QString groupEventText(const QString &event, const Json &extra, qint64 uid)
{
    const QString sep = QStringLiteral("、");
    if (event == QLatin1String("GROUP_CREATED"))
        return QStringLiteral("创建群聊【%1】").arg(nameIn(extra, "name"));
    if (event == QLatin1String("NAME_UPDATE"))
        return QStringLiteral("%1 更改群名为【%2】").arg(nameIn(extra, "nickname"), nameIn(extra, "name"));
    if (event == QLatin1String("NOTICE_UPDATE"))
        return QStringLiteral("%1 更改群公告【%2】")
            .arg(nameIn(extra, "nickname"), bidi::isolate(showntext::bounded(json::str(extra, "notice"), showntext::kBlock)));
    if (event == QLatin1String("ADD_MEMBER")) {
        const QString inviter = textOr(extra, "inviterName", QStringLiteral("有人"));
        const Json members = extra.value("addedMembers", Json::array());
        QStringList names;
        bool self = false;
        if (members.is_array()) {
            for (const Json &m : members) {
                const bool isMe = json::int64(m, "userId", -2) == uid;
                self = self || isMe;
                names.append(isMe ? QStringLiteral("你") : nameIn(m, "nickname"));
            }
        }
        if (self && names.size() == 1)
            return inviter + QStringLiteral(" 邀请你加入了群聊");
        return QStringLiteral("%1 邀请 %2 加入了群聊").arg(inviter, names.join(sep));
    }
    if (event == QLatin1String("REMOVE_MEMBER"))
        return QStringLiteral("%1 将 %2 移出了群聊")
            .arg(textOr(extra, "operatorName", QStringLiteral("有人")), nicknames(extra.value("removedInfo", Json())).join(sep));
    if (event == QLatin1String("SET_ADMIN"))
        return nicknames(extra.value("members", Json())).join(sep) + QStringLiteral(" 被设为管理员");
    if (event == QLatin1String("REMOVE_ADMIN"))
        return textOr(extra.value("member", Json()), "nickname", QStringLiteral("某人")) + QStringLiteral(" 的管理员权限已被取消");
    if (event == QLatin1String("TRANSFER_OWNER"))
        return QStringLiteral("%1 已将群主转让给 %2")
            .arg(textOr(extra, "oldOwnerName", QStringLiteral("原群主")), textOr(extra, "newOwnerName", QStringLiteral("新群主")));
    if (event == QLatin1String("QUIT_MEMBER"))
        return nameIn(extra, "nickname") + QStringLiteral(" 退出群聊");
    return {};
}

Json noticeSummary(qint64 convId, const QString &text, qint64 time, bool group, QLatin1StringView status)
{
    return Json{{"convId", convId},
                {"msgType", "system"},
                {"payload", Json{{"content", json::toStd(text)}}},
                {"timestamp", time},
                {"fromUid", 0},
                {"type", group ? "GROUP" : "PRIVATE"},
                {"status", json::toStd(QString(status))}};
}

} // namespace

std::optional<qint64> ChatStore::noticePeer(qint64 convId, bool group, std::optional<qint64> actor) const
{
    const qint64 uid = me();
    if (uid <= 0 || convId <= 0 || convId == SystemConvId)
        return std::nullopt;
    ConversationDAO conversations;
    const auto row = conversations.findById(convId);
    if (row && row->type != (group ? ConversationType::Group : ConversationType::Private))
        return std::nullopt;
    if (group) {
        // Only a group we know: a notice must not make up a "群聊" conversation.
        if (!row && !GroupDAO().findLocalGroup(convId))
            return std::nullopt;
        return 0;
    }
    // One of the two users of a one-to-one conversation must be the signed-in user, and
    // the actor one of the two.
    const qint64 a = convId / kPrivateIdBase, b = convId % kPrivateIdBase;
    if ((a != uid && b != uid) || convId != PrivateConvId(a, b))
        return std::nullopt;
    const qint64 peer = a == uid ? b : a;
    if (actor && *actor != uid && *actor != peer)
        return std::nullopt;
    return peer;
}

QCoro::Task<void> ChatStore::applySystemEvent(Json data)
{
    if (!data.is_object())
        co_return;
    const QString event = json::str(data, "event");
    const qint64 time = timeOf(data);
    const auto convId = json::positiveId(data.value("convId", Json()));
    if (event == QLatin1String("SCREENSHOT")) {
        const bool group = json::boolean(data, "isGroup");
        // The one who took the screenshot: the peer named by the frame, when it names one.
        const auto target = json::intOpt(data.value("targetUid", Json()));
        const auto peer = convId ? noticePeer(*convId, group, target) : std::nullopt;
        if (!peer) {
            qDebug().noquote() << "[ChatStore] ❌ 丢弃截屏通知: 会话不属于本人";
            co_return;
        }
        detached(addSystemMessage(*convId, json::str(data, "content"), time, group, group ? target.value_or(0) : *peer));
        _scheduleConvNotify();
        co_return;
    }
    if (event != QLatin1String("MEMBER_RECALL"))
        co_return;

    const auto actor = json::intOpt(data.value("actorUid", Json()));
    const QString msgId = data.contains("msgId") && data["msgId"].is_string() ? json::str(data, "msgId")
                          : data.contains("msgId") && data["msgId"].is_number_integer() ? json::toQString(data["msgId"].dump())
                                                                                         : QString();
    if (!convId || !actor || msgId.isEmpty())
        co_return;
    const bool group = data.contains("groupId");
    const auto noticePeerUid = noticePeer(*convId, group, actor);
    if (!noticePeerUid)
        co_return;
    const qint64 peer = *noticePeerUid;
    // A friend's recall line carries his name as the server has it now.
    if (!group)
        friendnames::noteFromServer(*actor, json::str(data, "actorName"));
    // Only a message of this conversation, and in a one-to-one conversation only one the
    // actor sent, can be recalled.
    std::optional<MessageModel> recalled = MessageDAO().findByMsgId(msgId);
    if (!recalled)
        for (const MessageModel &m : m_messages.value(*convId))
            if (m.msgId == msgId)
                recalled = m;
    if (recalled && (recalled->convId != *convId || (!group && recalled->fromUid != *actor))) {
        qDebug().noquote() << "[ChatStore] ❌ 丢弃撤回: 消息不属于该会话或撤回者" << msgId;
        co_return;
    }
    // The recalled file goes with its message: a running download stops and its ".part" goes.
    FileDownloads::instance().cancelIn(*convId, msgId);

    auto ensure = ensureConvExists(*convId, peer);
    co_await std::move(ensure);
    const QString text = nameIn(data, "actorName") + QStringLiteral(" 撤回了一条消息");
    const MessageModel line(msgId, *convId, 0, 0, QString(MessageType::System), contentPayload(text), time,
                            QString(MessageStatus::Sent));
    // The line takes the message's place (its id), in the store's order of writes.
    const MessageModel saved = storeMessage(line, peer);
    appendToList(*convId, saved);
    detached(updateOrCreateConversationFromMessage(noticeSummary(*convId, text, time, group, MessageStatus::Read)));
    auto notice = _notifyIncoming(*convId, *actor, text, group);
    co_await std::move(notice);
    _scheduleConvNotify();
}

Conversation ChatStore::systemConvRow(const QString &lastMsg, qint64 time)
{
    Conversation c;
    c.convId = SystemConvId;
    c.ownerUid = me();
    c.type = ConversationType::System;
    c.targetId = 0;
    c.name = QStringLiteral("系统通知");
    c.lastMsg = lastMsg;
    c.lastMsgType = QString(MessageType::SystemGlobal);
    c.lastMsgStatus = QString(MessageStatus::Read);
    c.lastFromUid = 0;
    c.lastMsgAt = Conversation::isoFromMillis(time);
    c.updatedAt = c.lastMsgAt;
    return c;
}

QCoro::Task<void> ChatStore::applySystemGlobal(Json data)
{
    if (data.is_null() || (data.is_object() && data.empty()) || !data.is_object())
        co_return;
    // The texts are stored as they came, without a round trip through UTF-16; only the line
    // the list and the notification show is decoded (a notice from outside may be megabytes).
    const QString text = showntext::boundedField(data, "content");
    const auto take = [&data](const char *key) {
        const auto it = data.find(key);
        return it != data.end() && it->is_string() ? std::move(*it) : Json("");
    };
    Json payload{{"title", take("title")},
                 {"content", take("content")},
                 {"images", data.contains("images") && data["images"].is_array() ? data["images"] : Json::array()}};
    const qint64 time = timeOf(data);
    auto write = writePayload(std::move(payload));
    PayloadWritten written = co_await std::move(write); // later frames wait while it is held
    if (written.cleared)
        co_return; // the frame was the last user's
    QString stored = written.text ? std::move(*written.text) : json::dumpString(written.payload);

    auto row = listedOrStored(SystemConvId);
    if (!row) {
        const Conversation c = systemConvRow(text, time);
        m_conversations.prepend(c);
        writeConv(SystemConvId, [&c] { ConversationDAO().insertOrReplace(c); });
        row = c;
    }
    const MessageModel notice(MsgIdGenerator::generate(me()), SystemConvId, 0, 0, QString(MessageType::SystemGlobal),
                              std::move(stored), time, QString(MessageStatus::Read));
    MessageModel saved = notice;
    if (written.text && UnsavedWrites::instance().mayWriteNow()) {
        // A long notice goes in on a connection of its own on a worker, as a long text sent
        // does: binding and writing megabytes held this thread past a frame.
        const quint64 epoch = m_epoch;
        auto writing = WorkerConnection::writeInWorker(DBHelper::instance().ensureDatabase().databaseName(),
                                                       {MessageDAO::insertStatement(notice)});
        std::optional<qint64> seq;
        try {
            seq = co_await std::move(writing);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ChatStore] ⚠️ 系统通知未能写入，稍后再写:" << e.what();
        }
        if (epoch != m_epoch)
            co_return;
        // Refused (a full disk): kept with the store's other writes.
        saved = seq ? notice.copyWith({.localSeq = *seq}) : storeMessage(notice, 0);
        // What the row counts now: it may have been read meanwhile.
        if (auto now = listedOrStored(SystemConvId))
            row = std::move(now);
    } else {
        saved = storeMessage(notice, 0);
    }
    appendToList(SystemConvId, saved);

    const qint64 unread = m_activeConvId == SystemConvId ? 0 : row->unread + 1;
    syncSummary(SystemConvId, {}, {{QStringLiteral("unread"), unread}});
    m_unreadCounts.insert(SystemConvId, unread);
    _scheduleConvNotify();
    NotificationService::instance().notify(QStringLiteral("系统通知"), text, QStringLiteral("open_system_notify"),
                                           !AppLifecycleNotifier::instance().isForeground());
    auto badge = _refreshTaskbarBadge();
    co_await std::move(badge);
}

QCoro::Task<void> ChatStore::handleGroupSystemEvent(Json data)
{
    const auto groupIdOpt = json::intOpt(data.is_object() ? data.value("groupId", Json()) : Json());
    if (!groupIdOpt || *groupIdOpt <= 0 || *groupIdOpt == SystemConvId)
        co_return;
    const qint64 groupId = *groupIdOpt;
    const Json extra = data.value("extra", Json::object());
    const qint64 time = timeOf(extra);
    const QString event = json::str(data, "event");

    if (event == QLatin1String("GROUP_DISBAND")) {
        auto remove = deleteConversation(groupId);
        co_await std::move(remove);
        writeOrKeep(QStringLiteral("group-gone:%1;").arg(groupId), [groupId] {
            GroupDAO groups;
            groups.deleteGroup(groupId);
            groups.clearMembers(groupId);
        });
        m_messages.remove(groupId);
        m_unreadCounts.remove(groupId);
        _scheduleConvNotify();
        if (m_activeConvId == groupId)
            forcePopChatRoom();
        co_return;
    }

    const QString text = groupEventText(event, extra, me());
    const auto group = GroupDAO().findLocalGroup(groupId);
    const QString name = group ? json::str(*group, "name") : QString();
    if (!group || name.isEmpty()) {
        qDebug().noquote() << "[ChatStore] 群事件的群不在本地，忽略" << groupId;
        co_return;
    }
    auto conv = getOrCreateGroupConv(groupId, name, text);
    co_await std::move(conv);

    const MessageModel line(MsgIdGenerator::generate(me()), groupId, 0, 0, QString(MessageType::System),
                            contentPayload(text), time, QString(MessageStatus::Sent));
    const MessageModel saved = storeMessage(line, 0);
    appendToList(groupId, saved);

    const bool open = m_activeConvId == groupId;
    // The count is written with the summary: the row's time stays the line's.
    const qint64 unread = open ? 0 : getUnread(groupId) + 1;
    m_unreadCounts.insert(groupId, unread);
    syncSummary(groupId, {}, {{QStringLiteral("unread"), unread}});
    auto badge = _refreshTaskbarBadge();
    co_await std::move(badge);
    auto notice = _notifyIncoming(groupId, 0, text, true);
    co_await std::move(notice);
    _scheduleConvNotify();
}

QCoro::Task<void> ChatStore::addSystemMessage(qint64 convId, QString text, std::optional<qint64> timestamp, bool isGroup,
                                              qint64 targetUid)
{
    const qint64 peer = isGroup ? 0 : targetUid;
    auto ensure = ensureConvExists(convId, peer);
    co_await std::move(ensure);
    const qint64 time = timestamp.value_or(nowMs());
    const MessageModel notice(MsgIdGenerator::generate(me()), convId, 0, targetUid, QString(MessageType::System),
                              contentPayload(text), time, QString(MessageStatus::Read));
    const MessageModel saved = storeMessage(notice, peer);
    appendToList(convId, saved);
    detached(updateOrCreateConversationFromMessage(noticeSummary(convId, text, time, isGroup, MessageStatus::Read)));
    detached(_notifyIncoming(convId, peer, text, isGroup, true));
    _scheduleConvNotify();
}

QCoro::Task<void> ChatStore::addLocalTipMessage(qint64 convId, QString text)
{
    const MessageModel tip(MsgIdGenerator::generate(me()), convId, 0, 0, QString(MessageType::System),
                           contentPayload(text), nowMs(), QString(MessageStatus::Read));
    // A conversation of the user's: its row is written first when it is new.
    const auto conv = listedOrStored(convId);
    const std::optional<qint64> peer = noticePeer(convId, conv && conv->type == ConversationType::Group, std::nullopt);
    if (!peer)
        qWarning().noquote() << "[ChatStore] ❌ 提示所在的会话不属于本人，不保存:" << convId;
    const MessageModel saved = peer ? storeMessage(tip, *peer) : tip;
    appendToList(convId, saved);
    syncSummary(convId);
    emitEvent({QStringLiteral("append"), convId, tip.msgId});
    _scheduleConvNotify();
    co_return;
}

QCoro::Task<void> ChatStore::upsertCallText(QString callId, qint64 callerUid, qint64 calleeUid,
                                            std::optional<qint64> timestamp)
{
    const qint64 uid = me();
    if (uid <= 0 || (callerUid != uid && calleeUid != uid)) {
        qDebug().noquote() << "[ChatStore] ❌ 丢弃通话记录: 与本人无关" << callId;
        co_return;
    }
    const QString msgId = QStringLiteral("call_") + callId;
    const qint64 time = timestamp.value_or(nowMs());
    const qint64 convId = PrivateConvId(callerUid, calleeUid);
    MessageDAO dao;
    const auto stored = dao.findByMsgId(msgId);
    if (stored && stored->convId != convId) {
        qDebug().noquote() << "[ChatStore] ❌ 丢弃通话记录: id 已属于其他会话" << callId;
        co_return;
    }
    auto ensure = ensureConvExists(convId, callerUid == uid ? calleeUid : callerUid);
    co_await std::move(ensure);
    const QString status = QString(callerUid == uid ? MessageStatus::Sent : MessageStatus::Received);
    const QString payload = contentPayload(QStringLiteral("[语音通话]"));
    const QVariantMap fields{{QStringLiteral("msg_type"), QString(MessageType::Text)},
                             {QStringLiteral("payload"), payload},
                             {QStringLiteral("timestamp"), time},
                             {QStringLiteral("status"), status},
                             {QStringLiteral("from_uid"), callerUid},
                             {QStringLiteral("to_uid"), calleeUid}};
    const QString key = QStringLiteral("call:%1;%2").arg(msgId).arg(++m_keptSeq);
    if (!listHolds(convId, msgId)) {
        const MessageModel record(msgId, convId, callerUid, calleeUid, QString(MessageType::Text), payload, time, status);
        if (stored) {
            writeOrKeep(key, [msgId, convId, fields] { MessageDAO().updateFields(msgId, convId, fields); });
            appendToList(convId, record.copyWith({.localSeq = stored->localSeq}));
        } else {
            appendToList(convId, storeMessage(record, callerUid == uid ? calleeUid : callerUid));
        }
    } else {
        QList<MessageModel> list = m_messages.value(convId);
        for (MessageModel &m : list)
            if (m.msgId == msgId) {
                m = m.copyWith({.fromUid = callerUid, .msgType = QString(MessageType::Text), .payload = payload,
                                .status = status, .timestamp = time, .toUid = calleeUid});
                break;
            }
        m_messages.insert(convId, list);
        writeOrKeep(key, [msgId, convId, fields] { MessageDAO().updateFields(msgId, convId, fields); });
    }
    syncSummary(convId);
    emitEvent({QStringLiteral("append"), convId, msgId});
    _scheduleConvNotify();
}

QCoro::Task<void> ChatStore::applyReadBatch(qint64 convId, QStringList msgIds)
{
    const auto conv = listedOrStored(convId);
    if (conv && conv->type == ConversationType::Group)
        co_return;
    const qint64 uid = me();
    // A conversation not in memory still has its stored rows marked: they are what it shows
    // when it opens again.
    const bool inMemory = m_messages.contains(convId);
    // The receipt may name 100 000 ids; the list holds a few dozen: look the list's own
    // messages up in the receipt, not the other way round.
    QSet<QString> ownInList;
    if (inMemory) {
        for (const MessageModel &m : m_messages.value(convId))
            if (m.fromUid == uid)
                ownInList.insert(m.msgId);
    } else if (const std::optional<QString> newest = MessageDAO().newestFrom(convId, uid)) {
        ownInList.insert(*newest);
    }
    // Only rows of this conversation: a receipt names ids, and ids of other
    // conversations are not the reader's to mark. Matched and written in chunks that
    // pause whenever the event loop's slice is spent, so a huge receipt never freezes
    // the window.
    // A row's status is written with the whole row: a message of a megabyte is a megabyte
    // written. Such a message (one the list holds) takes a statement of its own, run on a
    // worker's connection.
    QSet<QString> longRows;
    if (inMemory)
        for (const MessageModel &m : m_messages.value(convId))
            if (m.payload.size() >= kLongRowUnits)
                longRows.insert(m.msgId);
    QSet<QString> named;
    for (qsizetype at = 0; at < msgIds.size();) {
        qsizetype n = std::min<qsizetype>(MessageDAO::kIdsPerStatement, msgIds.size() - at);
        if (!longRows.isEmpty())
            for (qsizetype i = at; i < at + n; ++i)
                if (longRows.contains(msgIds.at(i))) {
                    n = std::max<qsizetype>(1, i - at);
                    break;
                }
        for (qsizetype i = at; i < at + n; ++i)
            if (ownInList.contains(msgIds.at(i)))
                named.insert(msgIds.at(i));
        const auto write = [convId, ids = msgIds.mid(at, n)] {
            DBHelper::instance().withLock([&] { MessageDAO().updateStatusIn(convId, ids, QString(MessageStatus::Read)); });
        };
        const QString key = QStringLiteral("read:%1;%2").arg(convId).arg(++m_keptSeq);
        if (n == 1 && longRows.contains(msgIds.at(at))) {
            // Rewritten whole off this thread: 16 MiB (a restored text) took it 0.4 s.
            const auto statement = MessageDAO::updateStatusInStatement(convId, msgIds.at(at), QString(MessageStatus::Read));
            detached(writeLongRow(key, statement.sql, statement.args, write, convId));
        } else {
            writeOrKeep(key, write);
        }
        // Freed as they are done: 100 000 strings freed at the end would hold the event
        // loop for milliseconds.
        for (qsizetype i = at; i < at + n; ++i)
            msgIds[i] = QString();
        at += n;
        if (at < msgIds.size() && !co_await yieldIfSpent())
            co_return;
    }
    if (!inMemory) {
        // The summary follows when the newest own message was read.
        if (!named.isEmpty())
            syncSummary(convId);
        co_return;
    }
    // The list as it is now: frames may have changed it during the pauses.
    QList<MessageModel> list = m_messages.value(convId);
    bool changed = false;
    for (MessageModel &m : list) {
        if (m.fromUid == uid && named.contains(m.msgId) && m.status != MessageStatus::Read) {
            m = m.copyWith({.status = QString(MessageStatus::Read)});
            changed = true;
        }
    }
    if (changed) {
        m_messages.insert(convId, list);
        _scheduleConvNotify();
    }
    syncSummary(convId);
}

void ChatStore::burnAfterRead(MessageModel &message)
{
    const qint64 seconds = message.burnSeconds();
    if (seconds <= 0 || message.burnStarted || m_burnTimers.contains(message.msgId))
        return;
    message.burnStarted = true;
    message.burnLeft = seconds;
    std::shared_ptr<BurnLeftNotifier> notifier = message.burnLeftNotifier;
    if (notifier)
        notifier->setValue(seconds);
    auto *timer = new QTimer(this);
    timer->setInterval(m_timings.burnTickMs);
    m_burnTimers.insert(message.msgId, timer);
    const qint64 convId = message.convId;
    const QString msgId = message.msgId;
    burnledger::add(me(), {convId, msgId, nowMs() + seconds * m_timings.burnTickMs});
    connect(timer, &QTimer::timeout, this, [this, timer, notifier, convId, msgId, left = seconds]() mutable {
        --left;
        if (left > 0) {
            if (notifier)
                notifier->setValue(left);
            return;
        }
        timer->stop();
        timer->deleteLater();
        m_burnTimers.remove(msgId);
        if (notifier)
            notifier->setValue(0);
        burnOut(convId, msgId);
    });
    timer->start();
}

void ChatStore::burnOut(qint64 convId, const QString &msgId)
{
    // A burnt file takes its downloaded copy with it: only this message's own file, never
    // another message's copy of a same-named file.
    if (const auto it = m_messages.constFind(convId); it != m_messages.cend())
        for (const MessageModel &m : *it)
            if (m.msgId == msgId)
                if (const QString own = MessageFiles::ownPath(m.payload); !own.isEmpty())
                    QFile::remove(own);
    // By conversation and id, whether or not the message is still in memory: one that
    // newer messages pushed out must not show again when the chat reopens.
    if (removeFromList(convId, {msgId}))
        _scheduleConvNotify();
    // A burnt message is never written, should it still wait to be.
    if (isUnsaved(msgId)) {
        UnsavedWrites::instance().drop(QStringLiteral("msg:%1;%2").arg(convId).arg(msgId));
        UnsavedWrites::instance().forgetHeld(convId, {msgId});
    }
    const qint64 uid = me();
    writeOrKeep(QStringLiteral("burn:%1;").arg(msgId), [convId, msgId, uid] {
        MessageDAO().deleteInConv(convId, msgId);
        burnledger::remove(uid, msgId);
    });
    syncSummary(convId, {msgId});
}

void ChatStore::sweepBurnt()
{
    const qint64 now = nowMs();
    for (const burnledger::Entry &e : burnledger::entries(me())) {
        if (e.deadlineMs <= now) {
            burnOut(e.convId, e.msgId);
        } else if (!m_burnTimers.contains(e.msgId)) {
            // Still counting when the last run ended: the rest of its time, then gone.
            const qint64 left = std::min<qint64>(e.deadlineMs - now, std::numeric_limits<int>::max());
            QTimer::singleShot(int(left), this, [this, epoch = m_epoch, convId = e.convId, msgId = e.msgId] {
                if (epoch == m_epoch)
                    burnOut(convId, msgId);
            });
        }
    }
}
