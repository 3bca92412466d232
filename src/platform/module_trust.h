#pragma once
// Whether the media module may be loaded from where it lies: nobody but this user and root
// may have put it there or be able to replace it. A folder or file writable by its group
// is safe when that group is the user's own private group (a umask of 002 on systems that
// give each user a group of their own leaves the unpacked program 0775).
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace moduletrust {

// What the account database says of a group.
struct GroupFacts {
    QByteArray name;
    QList<QByteArray> members;   // listed in the group
    QList<QByteArray> primaryOf; // accounts whose primary group it is
};

// Whether `group` is `user`'s private group: named after the user, the user's primary
// group, and nobody else's in either way. A site-wide primary group ("users") whose other
// members the database does not list still fails on its name.
bool isPrivateTo(const GroupFacts &group, const QByteArray &user);

// The same, from this machine's account database.
bool isPrivateGroup(gid_t gid, uid_t user);

using PrivateGroup = std::function<bool(gid_t)>;

// Why `file` must not be loaded by `user`, "" when it may: the file and every folder above
// it up to "/" belong to the user or root, and nobody else may write to them (a group that
// `privateGroup` accepts does not count; a folder with the sticky bit, as /tmp, lets nobody
// rename what is not theirs). A link is judged where it lies and where it leads.
QString untrusted(const QString &file, uid_t user, const PrivateGroup &privateGroup);

} // namespace moduletrust
