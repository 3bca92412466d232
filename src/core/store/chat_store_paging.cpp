// A conversation's in-memory message list: the first screen, older pages, jumps to a
// message further back, and deletion.
#include "core/api/oss_uploader.h"
#include "utils/turns.h"
#include "core/db/conversation_dao.h"
#include "core/db/message_dao.h"
#include "core/media/file_downloads.h"
#include "core/store/chat_store.h"

#include <QCoro/QCoroFuture>
#include <algorithm>
#include <chrono>

namespace {

// The '#' keeps the two kinds of key apart: an unstored message with id "42" gives "#42", never
// the "42" of stored order 42.
QString identity(const MessageModel &m) { return m.localSeq ? QString::number(*m.localSeq) : u'#' + m.msgId; }

} // namespace

// Merges a page into the held list by message id and sorts the result, so the page may overlap
// what is held or come in another order. Nothing is awaited, so the list is read and replaced in
// one go.
QCoro::Task<void> ChatStore::setMessages(qint64 convId, QList<MessageModel> page)
{
    // Message id to its index in `merged`. The indexes hold only while rows are appended or
    // replaced in place, so they must not be used after the sort.
    QHash<QString, qsizetype> at;
    QList<MessageModel> merged;
    const auto put = [&](const MessageModel &m) {
        const auto it = at.constFind(m.msgId);
        if (it != at.cend()) {
            merged[*it] = m;
            return;
        }
        at.insert(m.msgId, merged.size());
        merged.append(m);
    };
    for (const MessageModel &m : m_messages.value(convId))
        put(m);
    // Put second, so that for an id in both, the page's copy replaces the held one.
    for (const MessageModel &m : std::as_const(page))
        put(m);
    // Rows without a stored order count as 0 and come ahead of the stored ones, by timestamp among
    // themselves. Orders 5, none (time 20), 3, none (time 10) become time 10, time 20, 3, 5.
    std::stable_sort(merged.begin(), merged.end(), [](const MessageModel &a, const MessageModel &b) {
        const qint64 sa = a.localSeq.value_or(0), sb = b.localSeq.value_or(0);
        if (sa != sb)
            return sa < sb;
        return sa == 0 && a.timestamp < b.timestamp;
    });
    m_messages.insert(convId, merged);
    _scheduleConvNotify();
    co_return;
}

// Puts the rows of `older` that are not held yet in front of the list. Nothing is sorted here: the
// page must already be in list order and belong before the held rows.
QCoro::Task<void> ChatStore::prependMessages(qint64 convId, QList<MessageModel> older)
{
    if (older.isEmpty())
        co_return;
    const QList<MessageModel> current = m_messages.value(convId);
    // A page read from below the lowest stored order held (the usual older page) holds no
    // row already held: no set of the held rows is made for it.
    std::optional<qint64> lowest;
    for (const MessageModel &m : current)
        if (m.localSeq && (!lowest || *m.localSeq < *lowest))
            lowest = m.localSeq;
    // Held orders 40 to 60 and a page of 20 to 39 pass. One unstored row in the page, or no stored
    // row held, leads to the slower check below.
    const bool allBelow = lowest && std::all_of(older.cbegin(), older.cend(), [&lowest](const MessageModel &m) {
        return m.localSeq && *m.localSeq < *lowest;
    });
    QList<MessageModel> fresh;
    if (allBelow) {
        fresh = older;
    } else {
        // Held rows are known by their stored order, unstored ones by id; the ids are
        // collected only when the page brings an unstored row.
        QSet<qint64> knownSeqs;
        knownSeqs.reserve(current.size());
        for (const MessageModel &m : current)
            if (m.localSeq)
                knownSeqs.insert(*m.localSeq);
        QSet<QString> knownIds;
        if (std::any_of(older.cbegin(), older.cend(), [](const MessageModel &m) { return !m.localSeq; })) {
            for (const MessageModel &m : current)
                if (!m.localSeq)
                    knownIds.insert(identity(m));
        }
        for (const MessageModel &m : std::as_const(older))
            if (m.localSeq ? !knownSeqs.contains(*m.localSeq) : !knownIds.contains(identity(m)))
                fresh.append(m);
    }
    if (fresh.isEmpty())
        co_return;
    m_messages.insert(convId, fresh + current);
    emitEvent({QStringLiteral("prepend"), convId, {}});
    _scheduleConvNotify();
}

// Loads older pages until the message with this stored order is in the list, and returns true once
// it has had time to be laid out. It gives up with false when the page limit is reached, when
// nothing older can be read, or when a wait reports false.
QCoro::Task<bool> ChatStore::loadUntilSeqVisible(qint64 convId, qint64 localSeq, int maxLoad)
{
    const auto frame = std::chrono::milliseconds(m_timings.frameMs);
    for (int loads = 0;; ++loads) {
        // Read again on each pass, since the list may have changed during the waits.
        const QList<MessageModel> list = m_messages.value(convId);
        const bool found = std::any_of(list.cbegin(), list.cend(),
                                       [localSeq](const MessageModel &m) { return m.localSeq == localSeq; });
        if (found) {
            // Two frames, so that the list has laid the message out before the jump.
            auto first = turns::after(frame);
            if (!co_await std::move(first))
                co_return false;
            auto second = turns::after(frame);
            co_return co_await std::move(second);
        }
        // Checked after the search, so the last page loaded is still looked through: with
        // `maxLoad` 3 the list is searched up to four times. The limit also ends the loop if pages
        // bring nothing new.
        if (loads >= maxLoad || list.isEmpty())
            co_return false;
        // The first row marks where the next page starts, which relies on the list being kept
        // oldest first. If that row has no stored order there is no starting point, and the search
        // ends.
        const std::optional<qint64> oldest = list.first().localSeq;
        if (!oldest || *oldest < 2)
            co_return false;
        auto read = MessageDAO::loadPageInWorker(convId, *oldest, 100);
        const QList<MessageModel> older = co_await std::move(read);
        if (older.isEmpty())
            co_return false;
        auto prepend = prependMessages(convId, older);
        co_await std::move(prepend);
        auto first = turns::after(frame);
        if (!co_await std::move(first))
            co_return false;
        auto second = turns::after(frame);
        if (!co_await std::move(second))
            co_return false;
    }
}

// Returns whether a row was taken out. The conversation keeps its entry even when its list becomes
// empty, and notifying is left to the caller.
bool ChatStore::removeFromList(qint64 convId, const QSet<QString> &msgIds)
{
    const auto it = m_messages.constFind(convId);
    if (it == m_messages.cend())
        return false;
    QList<MessageModel> list = *it;
    const bool removed = list.removeIf([&msgIds](const MessageModel &m) { return msgIds.contains(m.msgId); }) > 0;
    m_messages.insert(convId, list);
    return removed;
}

void ChatStore::stopTransfers(const QSet<QString> &msgIds)
{
    // A deleted message's file neither keeps arriving nor keeps going up for nobody.
    for (const QString &id : msgIds) {
        FileDownloads::instance().cancel(id);
        OssUploader::cancelIfRunning(id);
    }
}

// Does nothing unless the conversation has a list in memory; the message itself need not be in it.
// The summary comes last, once the list and the stored row have been dealt with.
QCoro::Task<void> ChatStore::deleteMessage(qint64 convId, QString msgId)
{
    if (!m_messages.contains(convId))
        co_return;
    stopTransfers({msgId});
    removeFromList(convId, {msgId});
    _scheduleConvNotify();
    forgetStored(convId, {msgId}, true);
    syncSummary(convId, {msgId});
}

// Unlike `deleteMessage`, this needs the message itself to be in the list, and it leaves transfers
// alone.
QCoro::Task<void> ChatStore::deleteLocalMessage(qint64 convId, QString msgId)
{
    if (!listHolds(convId, msgId))
        co_return;
    removeFromList(convId, {msgId});
    _scheduleConvNotify();
    forgetStored(convId, {msgId}, true);
    syncSummary(convId, {msgId});
}

QCoro::Task<void> ChatStore::deleteMessagesBatch(qint64 convId, QStringList msgIds)
{
    if (m_messages.value(convId).isEmpty())
        co_return;
    const QSet<QString> ids(msgIds.cbegin(), msgIds.cend());
    stopTransfers(ids);
    removeFromList(convId, ids);
    _scheduleConvNotify();
    forgetStored(convId, ids, false);
    syncSummary(convId, ids);
}

// Empties the last-message fields in the stored row and in the in-memory conversation, which must
// stay alike. A conversation missing from the list gets only the stored change; the unread count
// is left as it is.
void ChatStore::clearSummary(qint64 convId)
{
    writeConv(convId, [convId] {
        ConversationDAO().updateFields(convId, {{QStringLiteral("last_msg"), QVariant()},
                                                {QStringLiteral("last_msg_type"), QVariant()},
                                                {QStringLiteral("last_msg_status"), QVariant()},
                                                {QStringLiteral("last_from_uid"), QVariant()},
                                                {QStringLiteral("last_msg_at"), QVariant()}});
    });
    if (const int i = indexOfConv(convId); i >= 0) {
        Conversation &c = m_conversations[i];
        c.lastMsg.clear();
        c.lastMsgType.clear();
        c.lastMsgStatus.clear();
        c.lastFromUid.reset();
        c.lastMsgAt.clear();
        _sort();
        _scheduleConvNotify();
    }
}

// Drops the list from memory only; stored messages stay.
void ChatStore::clearMessages(qint64 convId)
{
    m_messages.remove(convId);
    _scheduleConvNotify();
}

void ChatStore::clearAllMessageLists()
{
    m_messages.clear();
    _scheduleConvNotify();
}

// Deletes the stored messages in slices, giving the event loop a turn between them, then trims the
// in-memory list to match.
QCoro::Task<void> ChatStore::clearHistory(qint64 convId)
{
    constexpr int kSlice = 2000;
    const quint64 epoch = m_epoch;
    FileDownloads::instance().cancelConversation(convId);
    for (const MessageModel &m : m_messages.value(convId))
        if (m.status == MessageStatus::Sending)
            OssUploader::cancelIfRunning(m.msgId);
    MessageDAO dao;
    // Fixed before the first pause: a message stored during the deletion gets a higher order and
    // survives it.
    const std::optional<qint64> last = dao.maxLocalSeq(convId);
    if (last) {
        // A full slice means there may be more. With 4500 rows the calls delete 2000, 2000 and
        // 500, and the last ends the loop; with 4000 a third call deletes none.
        while (dao.deleteByConvUpTo(convId, *last, kSlice) == kSlice) {
            auto pause = turns::next();
            if (!co_await std::move(pause) || epoch != m_epoch) // signed out: the database is another user's or closed
                co_return;
        }
    }
    QList<MessageModel> kept = m_messages.value(convId);
    // Applies the same bound to memory: with `last` at 500, row 500 goes and row 501 stays. Rows
    // without a stored order go too, and everything goes when nothing was stored.
    kept.removeIf([&last](const MessageModel &m) { return !m.localSeq || !last || *m.localSeq <= *last; });
    if (kept.isEmpty())
        clearMessages(convId);
    else
        m_messages.insert(convId, kept);
    // The row shows what is left: what arrived meanwhile, or nothing.
    syncSummary(convId);
    _scheduleConvNotify();
}

