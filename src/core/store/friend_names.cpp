#include "core/store/friend_names.h"

#include "core/store/friend_store.h"
#include "utils/json.h"
#include "utils/logged_task.h"

#include <QHash>
#include <QTimer>
#include <optional>
#include <utility>

namespace friendnames {

namespace {

struct State
{
    QHash<qint64, QString> told; // the last name that asked for the list, per friend
    bool pending = false;        // a list is wanted once the one under way is in
    bool watching = false;
};

State &state()
{
    static State s;
    return s;
}

void askList()
{
    FriendStore &store = FriendStore::instance();
    if (!store.isSyncing()) {
        detachedLogged(store.syncFromServer(), "[FriendStore]");
        return;
    }
    // The list under way may have left the server before the rename.
    state().pending = true;
}

void watch()
{
    if (std::exchange(state().watching, true))
        return;
    FriendStore &store = FriendStore::instance();
    QObject::connect(&store, &FriendStore::changed, &store, [] {
        // A name the list now has, or a list that is gone (signed out), is told no more.
        for (auto it = state().told.begin(); it != state().told.end();) {
            const std::optional<Json> record = FriendStore::instance().friendRecord(it.key());
            it = !record || json::str(*record, "name").trimmed() == it.value() ? state().told.erase(it) : std::next(it);
        }
        if (!state().pending || FriendStore::instance().isSyncing())
            return;
        state().pending = false;
        QTimer::singleShot(0, &FriendStore::instance(), [] { askList(); });
    });
}

} // namespace

void noteFromServer(qint64 uid, const QString &name)
{
    const QString named = name.trimmed();
    const std::optional<Json> record = FriendStore::instance().friendRecord(uid);
    if (named.isEmpty() || !record || json::str(*record, "name").trimmed() == named)
        return;
    // A repeated frame, or a name the list does not confirm, asks once.
    if (state().told.value(uid) == named)
        return;
    state().told.insert(uid, named);
    watch();
    askList();
}

} // namespace friendnames
