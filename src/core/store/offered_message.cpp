/*
 * Tells whether the messages behind an offer still exist and lets owners know when they go. Every
 * lookup runs through findAll, which asks the chat store's memory first and the database second.
 * OfferWatch keeps the ids still left in m_left and runs check on each store change, which removes
 * lost ids and then emits gone and allGone. QuoteFollow holds at most one such watch, replaced on
 * each follow.
 */
#include "core/store/offered_message.h"

#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QDebug>

namespace {

offered::State stateOf(const MessageModel &m)
{
    // A recall leaves its notice line under the recalled message's id.
    return m.msgType == MessageType::System ? offered::State::Recalled : offered::State::There;
}

// The states of `wanted` (with the messages when `models`): what the conversation's messages
// in memory hold decides; one they lack is looked up in the database, unless it lay within
// the span they cover (then the store dropped it, and its row goes after). A message found
// only there is read whole only when `models` asks for it: it may be megabytes.
QHash<QString, offered::Found> findAll(qint64 convId, const QSet<QString> &wanted, bool models)
{
    QHash<QString, offered::Found> out;
    std::optional<qint64> low, high;
    for (const MessageModel &m : ChatStore::instance().getMessagesSync(convId)) {
        // low and high are set together, so testing low further down covers both. Messages without
        // a localSeq do not widen the span.
        if (m.localSeq) {
            low = std::min(low.value_or(*m.localSeq), *m.localSeq);
            high = std::max(high.value_or(*m.localSeq), *m.localSeq);
        }
        if (wanted.contains(m.msgId)) {
            const offered::State s = stateOf(m);
            out.insert(m.msgId, {s, s == offered::State::There ? std::optional(m) : std::nullopt});
        }
    }
    for (const QString &id : wanted) {
        if (out.contains(id))
            continue;
        try {
            MessageDAO dao;
            const std::optional<qint64> seq = dao.findLocalSeqByMsgId(convId, id);
            // With messages 100 to 150 in memory, an id stored at 120 is left out and so counts as
            // gone, while one stored at 80 is merely older than what is loaded and goes on.
            if (!seq || (low && *seq >= *low && *seq <= *high))
                continue;
            if (!models) {
                out.insert(id, {offered::State::There, std::nullopt});
                continue;
            }
            // The row is looked up by id alone, so its conversation is compared before it counts.
            if (const std::optional<MessageModel> row = dao.findByMsgId(id); row && row->convId == convId) {
                const offered::State s = stateOf(*row);
                out.insert(id, {s, s == offered::State::There ? row : std::nullopt});
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[offered] ❌ 读取消息失败:" << e.what();
        }
    }
    return out;
}

} // namespace

namespace offered {

Found find(qint64 convId, const QString &msgId)
{
    if (msgId.isEmpty())
        return {};
    // An id missing from the result yields a default Found, whose state is Gone.
    return findAll(convId, {msgId}, true).value(msgId);
}

QList<MessageModel> stillThere(qint64 convId, const QStringList &msgIds)
{
    const QHash<QString, Found> found = findAll(convId, QSet<QString>(msgIds.cbegin(), msgIds.cend()), true);
    QList<MessageModel> out;
    QSet<QString> added;
    // The memory order wins over the order asked: ids c, a, a with a before c in memory give a, c.
    // The set drops the repeated id.
    for (const MessageModel &m : ChatStore::instance().getMessagesSync(convId))
        if (const Found f = found.value(m.msgId); f.message && !added.contains(m.msgId)) {
            out.append(*f.message);
            added.insert(m.msgId);
        }
    // Those found only in the database after them, as asked.
    for (const QString &id : msgIds)
        if (const Found f = found.value(id); f.message && !added.contains(id)) {
            out.append(*f.message);
            added.insert(id);
        }
    return out;
}

QString goneText(State state)
{
    return state == State::Recalled ? QStringLiteral("该消息已撤回") : QStringLiteral("该消息已不存在");
}

} // namespace offered

OfferWatch::OfferWatch(qint64 convId, QStringList msgIds, QObject *parent) : QObject(parent), m_convId(convId)
{
    msgIds.removeDuplicates();
    const QHash<QString, offered::Found> now = findAll(convId, QSet<QString>(msgIds.cbegin(), msgIds.cend()), false);
    // Presence is tested, not state: a message already recalled in memory is kept here, so that
    // the first check can report it.
    for (const QString &id : std::as_const(msgIds))
        if (now.contains(id))
            m_left.append(id);
    // With nothing to follow the watch starts done while m_lost stays false, so check returns
    // false and allGone is not emitted.
    m_done = m_left.isEmpty();
    connect(&ChatStore::instance(), &ChatStore::changed, this, &OfferWatch::check);
    // Deferred to the event loop because listeners can connect only after the constructor returns,
    // as whenGone does.
    QTimer::singleShot(0, this, &OfferWatch::check);
}

OfferWatch *OfferWatch::whenGone(QObject *owner, qint64 convId, QStringList msgIds,
                                 std::function<void(offered::State)> onGone)
{
    auto *watch = new OfferWatch(convId, std::move(msgIds), owner);
    // With owner as the context, the connection ends when owner is destroyed, and onGone cannot
    // run after that.
    connect(watch, &OfferWatch::allGone, owner, [onGone = std::move(onGone)](offered::State s) {
        if (onGone)
            onGone(s);
    });
    return watch;
}

bool OfferWatch::check()
{
    // Once done, later calls repeat the result and emit nothing.
    if (m_done)
        return m_lost;
    const QSet<QString> wanted(m_left.cbegin(), m_left.cend());
    const QHash<QString, offered::Found> found = findAll(m_convId, wanted, false);
    QList<QPair<QString, offered::State>> went;
    for (const QString &id : std::as_const(m_left)) {
        const offered::State s = found.value(id).state;
        if (s != offered::State::There)
            went.append({id, s});
    }
    if (went.isEmpty())
        return false;
    // The lists and flags are settled before any signal goes out, so a listener that calls check
    // again does not get the same ids told twice.
    for (const auto &[id, s] : std::as_const(went))
        m_left.removeOne(id);
    const bool none = m_left.isEmpty();
    m_done = none;
    m_lost = none;
    // Listeners may close what owns this watch.
    QPointer<OfferWatch> self(this);
    // When several go in one round, allGone carries the state of the one latest in the order of
    // m_left.
    const offered::State last = went.last().second;
    for (const auto &[id, s] : std::as_const(went)) {
        emit gone(id, s);
        // The watch was deleted by a listener, so only locals may be used from here on.
        if (!self)
            return none;
    }
    if (none)
        emit allGone(last);
    return none;
}

void QuoteFollow::follow(QObject *owner, const std::optional<MessageModel> &message, std::function<void()> onGone)
{
    if (m_watch) {
        // Perhaps inside its own signal: it only stops speaking now.
        m_watch->disconnect();
        m_watch->deleteLater();
        m_watch = nullptr;
    }
    m_convId = message ? message->convId : 0;
    m_msgId = message ? message->msgId : QString();
    if (message)
        m_watch = OfferWatch::whenGone(owner, m_convId, {m_msgId}, [onGone = std::move(onGone)](offered::State) {
            if (onGone)
                onGone();
        });
}

std::optional<offered::State> QuoteFollow::goneNow()
{
    // The pointer is also null when the owner was destroyed and took its child watch along.
    if (!m_watch)
        return std::nullopt;
    // Copied first, because check may run onGone, which may call follow and overwrite both
    // members.
    const qint64 convId = m_convId;
    const QString msgId = m_msgId;
    if (!m_watch->check())
        return std::nullopt;
    // check returns only a bool, so a second lookup tells recalled from gone.
    return offered::find(convId, msgId).state;
}
