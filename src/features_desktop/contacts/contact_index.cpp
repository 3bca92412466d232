#include "features_desktop/contacts/contact_index.h"

#include "core/store/friend_store.h"
#include "utils/pinyin.h"

#include <QHash>
#include <algorithm>

namespace contactindex {

namespace {

// Pinyin takes ICU work per name: a name is converted once per run. Bounded so that a
// very long session cannot grow it without end.
const pinyin::NameKeys &keysOf(const QString &name)
{
    static QHash<QString, pinyin::NameKeys> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() >= 20000)
        cache.clear();
    return *cache.insert(name, pinyin::keys(name));
}

} // namespace

QString buildIndexLetter(const QString &name) { return keysOf(name).letter; }

bool lessThan(const Entry &a, const Entry &b)
{
    const bool aHash = a.letter == QLatin1String("#");
    const bool bHash = b.letter == QLatin1String("#");
    if (aHash != bHash)
        return bHash;
    if (a.letter != b.letter)
        return a.letter < b.letter;
    if (a.pinyin != b.pinyin)
        return a.pinyin < b.pinyin;
    return a.uid < b.uid;
}

QList<Entry> processFriends(const QMap<qint64, Json> &friends)
{
    const FriendStore &store = FriendStore::instance();
    QList<Entry> out;
    out.reserve(friends.size());
    for (auto it = friends.cbegin(); it != friends.cend(); ++it) {
        Entry e;
        e.uid = it.key();
        e.displayName = store.getDisplayName(e.uid, QStringLiteral("用户") + QString::number(e.uid));
        const pinyin::NameKeys &keys = keysOf(e.displayName);
        e.pinyin = keys.full;
        e.letter = keys.letter;
        e.avatar = json::str(*it, "avatar");
        out.append(std::move(e));
    }
    std::sort(out.begin(), out.end(), lessThan);
    return out;
}

LetterOffsets calculateOffsets(const QList<Entry> &sorted)
{
    LetterOffsets offsets;
    double y = kFixedEntries * kEntryHeight;
    QString previous;
    for (const Entry &e : sorted) {
        if (offsets.isEmpty() || e.letter != previous) {
            offsets.append({e.letter, y});
            previous = e.letter;
            y += kHeaderHeight;
        }
        y += kFriendStride;
    }
    return offsets;
}

} // namespace contactindex
