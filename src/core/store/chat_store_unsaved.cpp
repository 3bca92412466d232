// The chat store's writes while the disk is full: what arrived is shown and kept in memory,
// then written in its order once the database takes writes again.
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/store/chat_store.h"
#include "core/store/unsaved_spill.h"
#include "core/store/unsaved_writes.h"

#include <QDebug>

QString ChatStore::convKey(qint64 convId) { return QStringLiteral("conv:%1;").arg(convId); }

ChatStore::WriteOutcome ChatStore::writeOrKeep(const QString &key, std::function<void()> write)
{
    UnsavedWrites &unsaved = UnsavedWrites::instance();
    auto why = UnsavedWrites::Refusal::Full;
    // Behind writes already waiting, never before them: a newer value written now would be
    // overwritten by an older one later. Nor beside a worker's write: it would wait for it.
    if (unsaved.mayWriteNow()) {
        try {
            write();
            return WriteOutcome::Written;
        } catch (const DbFull &) {
            qWarning().noquote() << "[ChatStore] ⚠️ 磁盘已满，稍后写入:" << key;
        } catch (const DbBusy &) {
            qWarning().noquote() << "[ChatStore] ⚠️ 数据库被占用，稍后写入:" << key;
            why = UnsavedWrites::Refusal::Locked;
        } catch (const std::exception &e) {
            // Refused for another reason, it would never go in: not kept; the caller decides.
            qWarning().noquote() << "[ChatStore] ❌ 写入失败，已放弃:" << key << e.what();
            return WriteOutcome::Refused;
        }
    }
    unsaved.keep(key, std::move(write), -1, {}, why);
    return WriteOutcome::Kept;
}

ChatStore::WriteOutcome ChatStore::writeConv(qint64 convId, const std::function<void()> &write)
{
    UnsavedWrites &unsaved = UnsavedWrites::instance();
    auto why = UnsavedWrites::Refusal::Full;
    if (unsaved.mayWriteNow()) {
        try {
            write();
            return WriteOutcome::Written;
        } catch (const DbFull &) {
            qWarning().noquote() << "[ChatStore] ⚠️ 磁盘已满，会话稍后写入:" << convId;
        } catch (const DbBusy &) {
            qWarning().noquote() << "[ChatStore] ⚠️ 数据库被占用，会话稍后写入:" << convId;
            why = UnsavedWrites::Refusal::Locked;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ChatStore] ❌ 会话写入失败，已放弃:" << convId << e.what();
            return WriteOutcome::Refused;
        }
    }
    unsaved.keep(convKey(convId), [this, convId] { writeConvRow(convId, std::nullopt); }, -1, {}, why);
    return WriteOutcome::Kept;
}

Conversation ChatStore::newConvRow(qint64 convId, qint64 peerUid)
{
    Conversation c;
    if (peerUid != 0) {
        const auto f = FriendDAO().findByFriendId(peerUid);
        const QString remark = f ? json::str(*f, "remark") : QString();
        // Someone without a friend entry (a stranger's call or notice) is named by his uid,
        // as the contacts name unknown people: never "好友", which he is not.
        const QString unknown = QStringLiteral("用户") + QString::number(peerUid);
        c.name = !remark.isEmpty() ? remark : f ? json::str(*f, "name", QStringLiteral("好友")) : unknown;
        c.avatar = f ? json::str(*f, "avatar") : QString();
        c.type = ConversationType::Private;
        c.targetId = peerUid;
    } else {
        const auto g = GroupDAO().findLocalGroup(convId);
        c.name = g ? json::str(*g, "name", QStringLiteral("群聊")) : QStringLiteral("群聊");
        c.avatar = g ? json::str(*g, "avatar") : QString();
        c.type = ConversationType::Group;
        c.targetId = convId;
    }
    c.convId = convId;
    c.ownerUid = me();
    c.lastMsgStatus = QString(MessageStatus::Sending);
    c.lastFromUid = me();
    c.lastMsgAt = Conversation::isoFromMillis(nowMs());
    c.updatedAt = c.lastMsgAt;
    return c;
}

void ChatStore::writeConvRow(qint64 convId, std::optional<qint64> peerUid)
{
    ConversationDAO dao;
    if (const auto listed = conversation(convId)) {
        Conversation c = *listed;
        c.unread = m_unreadCounts.value(convId, c.unread);
        dao.insertOrReplace(c);
    } else if (peerUid && !dao.exists(convId)) {
        dao.insertOrReplace(newConvRow(convId, *peerUid));
    }
}

std::optional<MessageModel> ChatStore::heldMessage(qint64 convId, const QString &msgId) const
{
    const auto it = m_messages.constFind(convId);
    if (it != m_messages.cend())
        for (const MessageModel &m : *it)
            if (m.msgId == msgId)
                return m;
    return std::nullopt;
}

void ChatStore::noteUnsaved(const QString &msgId)
{
    // Grown on the way, the table would rehash 100 000 ids in one turn of a burst.
    if (m_unsavedIds.isEmpty())
        m_unsavedIds.reserve(UnsavedWrites::kMaxKept);
    m_unsavedIds.insert(msgId);
}

MessageModel ChatStore::storeMessage(const MessageModel &message, qint64 peerUid)
{
    UnsavedWrites &unsaved = UnsavedWrites::instance();
    auto why = UnsavedWrites::Refusal::Full;
    if (unsaved.mayWriteNow()) {
        try {
            return MessageDAO().insert(message);
        } catch (const DbFull &) {
            qWarning().noquote() << "[ChatStore] ⚠️ 磁盘已满，消息稍后写入:" << message.msgId;
        } catch (const DbBusy &) {
            qWarning().noquote() << "[ChatStore] ⚠️ 数据库被占用，消息稍后写入:" << message.msgId;
            why = UnsavedWrites::Refusal::Locked;
        } catch (const std::exception &e) {
            // Shown, not stored: the database will never take it.
            qWarning().noquote() << "[ChatStore] ❌ 消息写入失败，已放弃:" << message.msgId << e.what();
            return message;
        }
    }
    noteUnsaved(message.msgId);
    const qint64 convId = message.convId;
    const QString msgId = message.msgId;
    unsaved.keep(
        QStringLiteral("msg:%1;%2").arg(convId).arg(msgId),
        [this, message, peerUid] {
            // The message needs its conversation's row; the row's own state is kept under
            // its key, behind the messages, so a row already there is left alone.
            if (!ConversationDAO().exists(message.convId))
                writeConvRow(message.convId, peerUid);
            // As memory holds it by then (read, recalled), else as it came; memory learns
            // where it is stored right away (one look-up each, not all at the end).
            const auto list = m_messages.find(message.convId);
            qsizetype at = -1;
            if (list != m_messages.end())
                for (qsizetype i = list->size() - 1; i >= 0 && at < 0; --i)
                    if (list->at(i).msgId == message.msgId)
                        at = i;
            const MessageModel saved = MessageDAO().insert(at >= 0 ? list->at(at) : message);
            UnsavedWrites::instance().afterCommit([this, convId = message.convId, msgId = message.msgId, at, seq = saved.localSeq] {
                m_unsavedIds.remove(msgId);
                if (m_unsavedIds.isEmpty())
                    m_unsavedIds.clear(); // gives back the table reserved for the spell
                const auto held = m_messages.find(convId);
                if (held != m_messages.end() && at < held->size() && held->at(at).msgId == msgId)
                    (*held)[at].localSeq = seq;
            });
        },
        -1, unsavedspill::record({message}, peerUid), why);
    return message;
}

void ChatStore::adoptWrittenSeqs()
{
    if (m_unsavedIds.isEmpty())
        return;
    MessageDAO dao;
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
        for (MessageModel &m : *it) {
            if (!m_unsavedIds.contains(m.msgId))
                continue;
            if (const auto stored = dao.findByMsgId(m.msgId); stored && stored->convId == m.convId)
                m = m.copyWith({.localSeq = stored->localSeq});
        }
    }
    m_unsavedIds.clear();
    _scheduleConvNotify();
}

void ChatStore::forgetStored(qint64 convId, const QSet<QString> &msgIds, bool byIdOnly)
{
    // A message still waiting to be written need not be.
    UnsavedWrites &unsaved = UnsavedWrites::instance();
    for (const QString &id : msgIds)
        if (m_unsavedIds.contains(id))
            unsaved.drop(QStringLiteral("msg:%1;%2").arg(convId).arg(id));
    unsaved.forgetHeld(convId, msgIds);
    if (byIdOnly && msgIds.size() == 1) {
        const QString id = *msgIds.cbegin();
        writeOrKeep(QStringLiteral("delete-msg:%1;").arg(id), [id] { MessageDAO().deleteByMsgId(id); });
    } else {
        writeOrKeep(QStringLiteral("delete-msgs:%1;%2").arg(convId).arg(++m_keptSeq),
                    [convId, msgIds] { MessageDAO().deleteBatchByMsgIds(convId, msgIds); });
    }
}

