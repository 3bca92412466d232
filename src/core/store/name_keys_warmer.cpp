#include "core/store/name_keys_warmer.h"

#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "utils/pinyin.h"
#include "utils/shown_text.h"
#include "utils/background_pool.h"

#include <QFutureWatcher>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

void collect(const Json &record, std::initializer_list<const char *> keys, QSet<QString> &out)
{
    for (const char *k : keys) {
        // Keys are made of names as a row shows them: a name from outside may be megabytes.
        const QString name = showntext::boundedField(record, k).trimmed();
        if (!name.isEmpty() && !pinyin::isCached(name))
            out.insert(name);
    }
}

} // namespace

NameKeysWarmer &NameKeysWarmer::instance()
{
    static NameKeysWarmer warmer;
    return warmer;
}

void NameKeysWarmer::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&FriendStore::instance(), &FriendStore::changed, this, &NameKeysWarmer::schedule);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &NameKeysWarmer::schedule);
    schedule();
}

QStringList NameKeysWarmer::coldNames()
{
    return coldNames(FriendStore::instance().friends(), GroupStore::instance().groups());
}

QStringList NameKeysWarmer::coldNames(const QMap<qint64, Json> &friends, const QMap<qint64, Json> &groups)
{
    QSet<QString> names;
    for (const Json &f : friends)
        collect(f, {"remark", "nickname", "name"}, names);
    for (const Json &g : groups)
        collect(g, {"name", "group_name"}, names);
    return QStringList(names.cbegin(), names.cend());
}

void NameKeysWarmer::schedule()
{
    // Stores tell of every change; one look after a burst is enough.
    if (m_busy) {
        m_again = true;
        return;
    }
    m_busy = true;
    QTimer::singleShot(50, this, &NameKeysWarmer::run);
}

void NameKeysWarmer::run()
{
    // The lists are walked on the worker too (shared, not copied): a hundred thousand friends
    // took the window's thread most of a tenth of a second to look through.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_busy = false;
        if (watcher->result())
            emit warmed();
        if (std::exchange(m_again, false))
            schedule();
    });
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [friends = FriendStore::instance().friends(),
                                                           groups = GroupStore::instance().groups()] {
        const QStringList names = coldNames(friends, groups);
        pinyin::warm(names);
        return !names.isEmpty();
    }));
}
