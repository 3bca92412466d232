/*
 * Turns two states of a conversation's message list into row updates for a VirtualListView, and
 * keeps the shown rows in step with countdown ticks and sender changes. showRows tries the cheap
 * cases first, the same list data and then a page added in front, and otherwise hands over to
 * applyChanges, which matches rows by msgId. The cheap tests compare data pointers, which works
 * because Qt's strings and lists share their buffers when copied. Nothing is stored here: the
 * caller owns the lists and the `watched` set, and both must outlive the connections made with
 * them.
 */
#include "widgets/message_rows.h"

#include "core/auth/auth_store.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/virtual_list_view.h"

namespace messagerows {

bool sameContent(const MessageModel &a, const MessageModel &b)
{
    return a.msgId == b.msgId && a.localSeq == b.localSeq && a.status == b.status && a.payload == b.payload
        && a.timestamp == b.timestamp && a.msgType == b.msgType && a.replyTo == b.replyTo;
}

bool sameCopy(const MessageModel &a, const MessageModel &b)
{
    // A text rebuilt with equal characters has another buffer and fails here. That only costs
    // prependedRows its shortcut; showRows then compares the contents.
    return a.msgId.constData() == b.msgId.constData() && a.payload.constData() == b.payload.constData()
        && a.status.constData() == b.status.constData() && a.msgType.constData() == b.msgType.constData()
        && a.localSeq == b.localSeq && a.timestamp == b.timestamp && a.replyTo == b.replyTo
        && a.burnStarted == b.burnStarted && a.burnLeftNotifier == b.burnLeftNotifier;
}

int prependedRows(const QList<MessageModel> &prev, const QList<MessageModel> &next)
{
    const qsizetype added = next.size() - prev.size();
    if (prev.isEmpty() || added <= 0 || next.first().msgId == prev.first().msgId)
        return 0;
    // With 50 old rows and 70 new ones `added` is 20, so prev[0] is held against next[20] and
    // prev[49] against next[69].
    for (qsizetype i = 0; i < prev.size(); ++i)
        if (!sameCopy(prev[i], next[i + added]))
            return 0;
    return int(added);
}

QString payloadKey(const QString &payload)
{
    constexpr qsizetype kWhole = 4096;
    constexpr qsizetype kEnd = 1024;
    // A payload of 5000 characters gives "5000.", the hash of its first 1024, a dot and the hash
    // of its last 1024.
    if (payload.size() <= kWhole)
        return QString::number(qHash(payload), 16);
    const QStringView v(payload);
    return QString::number(payload.size()) + u'.' + QString::number(qHash(v.left(kEnd)), 16) + u'.'
        + QString::number(qHash(v.right(kEnd)), 16);
}

bool hasCountdown(const MessageModel &m)
{
    // A long payload is skimmed by burnSeconds() itself; searching it first would read it twice.
    if (m.payload.size() < 64 * 1024 && !m.payload.contains(QLatin1String("burnSeconds")))
        return false;
    return m.burnSeconds() > 0;
}

void applyChanges(VirtualListView &view, const QList<MessageModel> &prev, const QList<MessageModel> &next,
                  bool (*alsoSame)(const MessageModel &, const MessageModel &))
{
    view.applyRowChanges(
        int(prev.size()), int(next.size()), [&](int a, int b) { return prev[a].msgId == next[b].msgId; },
        [&](int a, int b) { return sameContent(prev[a], next[b]) && (!alsoSame || alsoSame(prev[a], next[b])); });
}

int showRows(VirtualListView &view, const QList<MessageModel> &prev, const QList<MessageModel> &next,
             bool (*alsoSame)(const MessageModel &, const MessageModel &))
{
    const int n = int(next.size());
    if (prev.constData() == next.constData() && prev.size() == n) {
        view.insertRows(n, 0);
        return 0;
    }
    if (const int added = prependedRows(prev, next)) {
        view.insertRows(0, added);
        // The row that used to be first now has index `added`.
        view.refreshRows(added, 1);
        return added;
    }
    applyChanges(view, prev, next, alsoSame);
    return n;
}

void watchBurn(VirtualListView *view, QSet<const void *> &watched, BurnLeftNotifier *notifier,
               const QList<MessageModel> *rows)
{
    if (!notifier || watched.contains(notifier))
        return;
    watched.insert(notifier);
    QObject::connect(notifier, &BurnLeftNotifier::valueChanged, view, [view, notifier, rows] {
        // The list is read at each tick, so `rows` must point to the live list and not to a
        // snapshot. There is no early exit, as several rows may hold the same notifier.
        for (int i = int(rows->size()) - 1; i >= 0; --i) {
            if ((*rows)[i].burnLeftNotifier.holds(notifier)) {
                view->refreshRows(i, 1);
                view->updateRow(i);
            }
        }
    });
    // A dead notifier must leave the set: a later one could get the same address and would be
    // taken as already watched, and unwatchBurns dereferences what the set holds.
    QObject::connect(notifier, &QObject::destroyed, view, [&watched, notifier] { watched.remove(notifier); });
}

void unwatchBurns(VirtualListView *view, QSet<const void *> &watched)
{
    // With `view` as the receiver this drops both connections of watchBurn, whose lambdas use it
    // as their context.
    for (const void *n : std::as_const(watched))
        QObject::disconnect(static_cast<const BurnLeftNotifier *>(n), nullptr, view, nullptr);
    watched.clear();
}

bool storeDiffers(qint64 convId, const QList<MessageModel> &shown, const Conversation &shownConv)
{
    const ChatStore &store = ChatStore::instance();
    const QList<MessageModel> next = store.getMessages(convId);
    // A conversation the store does not know is compared as the empty one.
    const Conversation c = store.conversation(convId).value_or(Conversation::empty());
    return next.constData() != shown.constData() || next.size() != shown.size() || c.type != shownConv.type
        || c.targetId != shownConv.targetId;
}

void followSenders(VirtualListView *view, const std::function<void()> &drop)
{
    const auto dropAndPaint = [view, drop] {
        drop();
        view->viewport()->update();
    };
    QObject::connect(&FriendStore::instance(), &FriendStore::changed, view, dropAndPaint);
    QObject::connect(&GroupStore::instance(), &GroupStore::changed, view, dropAndPaint);
    QObject::connect(&AuthStore::instance(), &AuthStore::changed, view, dropAndPaint);
    QObject::connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, view->viewport(),
                     qOverload<>(&QWidget::update));
}

} // namespace messagerows
