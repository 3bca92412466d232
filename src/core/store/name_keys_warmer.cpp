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
    QSet<QString> names;
    for (const Json &f : FriendStore::instance().friends())
        collect(f, {"remark", "nickname", "name"}, names);
    for (const Json &g : GroupStore::instance().groups())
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
    const QStringList names = coldNames();
    if (names.isEmpty()) {
        m_busy = false;
        if (std::exchange(m_again, false))
            schedule();
        return;
    }
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_busy = false;
        emit warmed();
        if (std::exchange(m_again, false))
            schedule();
    });
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [names] { pinyin::warm(names); }));
}
