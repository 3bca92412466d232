/*
 * Turns friend records into the sorted, lettered contact list and computes where each letter group
 * starts. processFriends() gets letter and pinyin for a name from keysOf(), which converts on a
 * miss and caches the result; calculateOffsets() then walks the sorted entries. For many new names
 * a view first asks namesWithoutKeys() and passes them to prepareKeysFor(). That converts on a
 * worker but fills the cache on the calling thread, so the cache needs no lock.
 */
#include "features_desktop/contacts/contact_index.h"

#include "core/store/friend_store.h"
#include "utils/pinyin.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace contactindex {

namespace {

using Keys = NameKeys;

// One conversion per name: the index letter comes from the same pinyin.
Keys convert(const QString &name)
{
    // The name's own pinyin decides: an empty one is not converted a second time.
    const QString full = pinyin::toneless(name.trimmed());
    return {pinyin::indexLetter(name, full, pinyin::EmptyPinyin::Hash), full};
}

QList<Keys> convertAll(const QStringList &names)
{
    QList<Keys> out;
    out.reserve(names.size());
    for (const QString &n : names)
        out.append(convert(n));
    return out;
}

// Names already converted (UI thread only). Bounded so that a very long session cannot
// grow it without end.
QHash<QString, Keys> &cache()
{
    static QHash<QString, Keys> keys;
    return keys;
}

void remember(const QString &name, Keys keys)
{
    if (cache().size() >= 20000)
        cache().clear();
    cache().insert(name, std::move(keys));
}

} // namespace

// The reference points into the cache. Copy what you need before the next call: a later insert may
// move the entries, or clear them all when the limit is reached.
const NameKeys &keysOf(const QString &name)
{
    auto it = cache().constFind(name);
    if (it == cache().constEnd()) {
        remember(name, convert(name));
        it = cache().constFind(name);
    }
    return *it;
}

QString storeDisplayName(qint64 uid, const Json &)
{
    return FriendStore::instance().getDisplayName(uid, QStringLiteral("用户") + QString::number(uid));
}

QString buildIndexLetter(const QString &name) { return keysOf(name).letter; }

QStringList namesWithoutKeys(const QMap<qint64, Json> &friends, DisplayNameOf nameOf)
{
    QStringList out;
    for (auto it = friends.cbegin(); it != friends.cend(); ++it) {
        const QString name = nameOf(it.key(), *it);
        // A name shared by two friends is listed twice, so the result can be longer than the
        // number of distinct names. Converting it twice merely stores the same keys again.
        if (!cache().contains(name))
            out.append(name);
    }
    return out;
}

QCoro::Task<void> prepareKeys(QStringList names)
{
    // The transliterator is per thread: the worker builds its own.
    QFuture<QList<Keys>> work = QtConcurrent::run(backgroundPool(), &convertAll, names);
    const QList<Keys> keys = co_await work;
    // Results are matched to names by index, which works because convertAll() keeps the order.
    for (qsizetype i = 0; i < names.size() && i < keys.size(); ++i)
        remember(names[i], keys[i]);
}

QCoro::Task<void> prepareKeysFor(QPointer<QObject> owner, QStringList names, std::function<void()> done)
{
    // Guarded pointers: a view made at the address of one that died meanwhile is not "running".
    static QList<QPointer<QObject>> running;
    running.removeAll(nullptr);
    if (!owner || running.contains(owner))
        co_return;
    running.append(owner);
    co_await prepareKeys(std::move(names));
    running.removeAll(nullptr);
    if (!owner)
        co_return;
    // The owner is taken off before `done` runs, since `done` may ask for another run for the same
    // owner, as ContactListPage::refresh() does when many names are still missing. Left on the
    // list, that call would return without doing anything.
    running.removeAll(owner);
    if (done)
        done();
}

bool lessThan(const Entry &a, const Entry &b)
{
    const bool aHash = a.letter == QLatin1String("#");
    const bool bHash = b.letter == QLatin1String("#");
    // Exactly one of the two is "#", and `a` goes first when that one is `b`. By character code
    // "#" would sort before "A".
    if (aHash != bHash)
        return bHash;
    if (a.letter != b.letter)
        return a.letter < b.letter;
    if (a.pinyin != b.pinyin)
        return a.pinyin < b.pinyin;
    return a.uid < b.uid;
}

QList<Entry> processFriends(const QMap<qint64, Json> &friends, DisplayNameOf nameOf)
{
    QList<Entry> out;
    out.reserve(friends.size());
    for (auto it = friends.cbegin(); it != friends.cend(); ++it) {
        Entry e;
        e.uid = it.key();
        e.displayName = nameOf(e.uid, *it);
        // Both strings are copied into the entry before the next keysOf() call can invalidate this
        // reference.
        const Keys &keys = keysOf(e.displayName);
        e.pinyin = keys.full;
        e.letter = keys.letter;
        e.avatar = json::str(*it, "avatar");
        out.append(std::move(e));
    }
    std::stable_sort(out.begin(), out.end(), lessThan);
    return out;
}

// Expects equal letters to be adjacent, as lessThan() leaves them; a letter that came back later
// would get a second header. With the default layout and entries A, A, B, the header of A is at 3
// * 56 = 168 and that of B at 168 + 26 + 2 * 56.5 = 307.
LetterOffsets calculateOffsets(const QList<Entry> &sorted, const Layout &layout)
{
    LetterOffsets offsets;
    double y = layout.top;
    QString previous;
    for (const Entry &e : sorted) {
        // The emptiness test gives the first entry a header even if its letter equals the empty
        // `previous`.
        if (offsets.isEmpty() || e.letter != previous) {
            offsets.append({e.letter, y});
            previous = e.letter;
            y += layout.header;
        }
        y += layout.stride;
    }
    return offsets;
}

} // namespace contactindex
