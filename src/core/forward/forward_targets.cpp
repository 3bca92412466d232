/*
 * Merges conversations, friends and groups into one sorted list of rows, then turns the chosen
 * rows into targets. The three sources pass through one keyed add, so a friend or group that
 * already has a conversation gets no second row. Selection works on those same keys, not on row
 * positions. The user's own uid matters only at the last step, where a peer without a conversation
 * needs an id computed from both uids. Nothing is kept here between calls.
 */
#include "core/forward/forward_targets.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"

#include <QHash>
#include <algorithm>

namespace {

// A member that is present (not null) as text; `present` tells whether it was there.
QString presentText(const Json &record, const char *key, bool *present)
{
    *present = false;
    if (!record.is_object())
        return {};
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return {};
    *present = true;
    // An empty string still counts as present. A value of another type becomes its JSON text, so
    // the number 42 gives "42".
    return it->is_string() ? json::toQString(it->get_ref<const std::string &>()) : json::dumpString(*it);
}

QString avatarOf(const Json &record)
{
    return json::str(record, "avatar");
}

} // namespace

ForwardTarget ForwardItem::toTarget(qint64 myUid) const
{
    ForwardTarget t;
    t.convId = convId ? *convId : (isGroup ? targetId : PrivateConvId(myUid, targetId));
    t.targetId = targetId;
    t.isGroup = isGroup;
    return t;
}

namespace ForwardTargets {

QList<ForwardItem> build(const QList<Conversation> &conversations, const QMap<qint64, Json> &friends,
                         const QMap<qint64, Json> &groups)
{
    QList<ForwardItem> items;
    QSet<QString> keys;
    // The first row for a key stays, so conversations must be added before friends and groups:
    // their rows carry the convId and pinned flag that the later ones lack.
    const auto add = [&](ForwardItem item) {
        if (keys.contains(item.key))
            return;
        keys.insert(item.key);
        items.append(std::move(item));
    };
    for (const Conversation &c : conversations) {
        if (c.type == ConversationType::System)
            continue;
        ForwardItem item;
        item.isGroup = c.type == ConversationType::Group;
        item.targetId = c.targetId;
        // The prefix keeps user 7 ("u:7") and group 7 ("g:7") apart. The loops below must build
        // keys in the same form, or duplicates would slip through.
        item.key = (item.isGroup ? QStringLiteral("g:") : QStringLiteral("u:")) + QString::number(c.targetId);
        item.convId = c.convId;
        item.name = c.name;
        item.pinned = c.pinned;
        // The avatar comes from the friend or group record, not from the conversation; without a
        // record it stays empty.
        const QMap<qint64, Json> &records = item.isGroup ? groups : friends;
        if (const auto it = records.constFind(c.targetId); it != records.cend())
            item.avatar = avatarOf(*it);
        add(std::move(item));
    }
    for (auto it = friends.cbegin(); it != friends.cend(); ++it) {
        ForwardItem item;
        item.targetId = it.key();
        item.key = QStringLiteral("u:") + QString::number(it.key());
        bool present = false;
        item.name = presentText(*it, "remark", &present);
        if (!present)
            item.name = presentText(*it, "name", &present);
        if (!present)
            item.name = QStringLiteral("用户") + QString::number(it.key());
        item.avatar = avatarOf(*it);
        add(std::move(item));
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        ForwardItem item;
        item.isGroup = true;
        item.targetId = it.key();
        item.key = QStringLiteral("g:") + QString::number(it.key());
        bool present = false;
        item.name = presentText(*it, "name", &present);
        if (!present)
            item.name = presentText(*it, "title", &present);
        if (!present)
            item.name = QStringLiteral("群聊") + QString::number(it.key());
        item.avatar = avatarOf(*it);
        add(std::move(item));
    }
    // Lower-cased once, compared by UTF-16 code units.
    QHash<QString, QString> lower;
    for (const ForwardItem &i : std::as_const(items))
        lower.insert(i.key, i.name.toLower());
    // Rows that tie on all three tests keep the order they were added in: conversations as given,
    // friends before groups, each of these by ascending id as QMap iterates.
    std::stable_sort(items.begin(), items.end(), [&lower](const ForwardItem &a, const ForwardItem &b) {
        if (a.convId.has_value() != b.convId.has_value())
            return a.convId.has_value();
        if (a.pinned != b.pinned)
            return a.pinned;
        return lower.value(a.key) < lower.value(b.key);
    });
    return items;
}

QList<ForwardItem> buildFromStores()
{
    return build(ChatStore::instance().conversations(), FriendStore::instance().friends(),
                 GroupStore::instance().groups());
}

bool matches(const ForwardItem &item, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    return needle.isEmpty() || item.name.toLower().contains(needle);
}

QList<ForwardTarget> selectedTargets(const QList<ForwardItem> &items, const QSet<QString> &keys, qint64 myUid)
{
    QList<ForwardTarget> out;
    // Walks the rows, not the keys, because a QSet has no order of its own.
    for (const ForwardItem &i : items)
        if (keys.contains(i.key))
            out.append(i.toTarget(myUid));
    return out;
}

} // namespace ForwardTargets
