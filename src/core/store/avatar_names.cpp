/*
 * Picks the name to show for a person or group by asking the stores first and falling back to what
 * the caller already has. The member functions take the user id out of the record and go through
 * person().
 */
#include "core/store/avatar_names.h"

#include "core/auth/auth_store.h"
#include "core/models/group_members.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "utils/shown_text.h"

namespace avatarname {

QString person(qint64 uid, const QString &known)
{
    // An id of 0 is never taken for the user; a blank own nickname gives way to the caller's name.
    if (uid > 0 && uid == AuthStore::instance().uid()) {
        const QString own = AuthStore::instance().nickname().trimmed();
        return own.isEmpty() ? known : own;
    }
    return FriendStore::instance().getDisplayName(uid, known);
}

QString member(const Json &record, const QString &shown)
{
    const std::optional<qint64> uid = groupmembers::userId(record);
    return uid ? person(*uid, shown) : shown;
}

QString memberName(const Json &record) { return member(record, groupmembers::displayName(record)); }

QString group(qint64 groupId, const QString &known)
{
    const QMap<qint64, Json> &groups = GroupStore::instance().groups();
    const auto it = groups.constFind(groupId);
    if (it != groups.cend()) {
        // As far as a name shows (a letter, a colour, a line): a group's name may be megabytes.
        for (const char *key : {"name", "group_name", "groupName"}) {
            // The first key with a non-blank value wins: a blank "name" beside "group_name" of
            // "Team" gives "Team".
            const QString name = showntext::boundedField(*it, key).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return known;
}

} // namespace avatarname
