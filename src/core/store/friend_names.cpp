#include "core/store/friend_names.h"

#include "core/store/friend_store.h"
#include "utils/json.h"

#include <QHash>
#include <optional>
#include <utility>

namespace friendnames {

namespace {

// What the server said of a friend, as far as it said it.
struct Told
{
    QString name;
    std::optional<QString> avatar;

    bool operator==(const Told &) const = default;
    bool matches(const Json &record) const
    {
        return json::str(record, "name").trimmed() == name && (!avatar || json::str(record, "avatar") == *avatar);
    }
};

struct State
{
    QHash<qint64, Told> told; // the last that asked for the list, per friend
    bool watching = false;
};

State &state()
{
    static State s;
    return s;
}

void watch()
{
    if (std::exchange(state().watching, true))
        return;
    FriendStore &store = FriendStore::instance();
    QObject::connect(&store, &FriendStore::changed, &store, [] {
        // What the list now has, or a list that is gone (signed out), is told no more.
        for (auto it = state().told.begin(); it != state().told.end();) {
            const std::optional<Json> record = FriendStore::instance().friendRecord(it.key());
            it = !record || it->matches(*record) ? state().told.erase(it) : std::next(it);
        }
    });
}

} // namespace

void noteFromServer(qint64 uid, const QString &name, const std::optional<QString> &avatar)
{
    const Told now{name.trimmed(), avatar};
    const std::optional<Json> record = FriendStore::instance().friendRecord(uid);
    if (now.name.isEmpty() || !record || now.matches(*record))
        return;
    // A repeated frame, or what the list does not confirm, asks once.
    if (state().told.value(uid) == now)
        return;
    state().told.insert(uid, now);
    watch();
    FriendStore::instance().requestFreshList();
}

} // namespace friendnames
