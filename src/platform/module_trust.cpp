/*
 * Judges whether a file may be loaded from where it lies, from the owner and write bits of the
 * file and of the folders above it. The walk in untrusted hands each entry to one check, which
 * calls the caller's group predicate only when the group may write. isPrivateGroup can serve as
 * that predicate once a user is bound to it: it collects the facts from the passwd and group
 * databases and leaves the verdict to isPrivateTo, which makes no system calls. The first entry
 * that fails ends the walk, and its reason names the path.
 */
#include "platform/module_trust.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace moduletrust {

bool isPrivateTo(const GroupFacts &group, const QByteArray &user)
{
    // The list must equal exactly {user}: for "ann", both an empty list and {"ann", "bob"} fail.
    if (user.isEmpty() || group.name != user || group.primaryOf != QList<QByteArray>{user})
        return false;
    for (const QByteArray &member : group.members)
        if (member != user)
            return false;
    return true;
}

namespace {

std::vector<char> lookupBuffer()
{
    // sysconf gives -1 when it has no figure, so hints of 1024 and -1 still yield 16384 bytes.
    const long hint = std::max(::sysconf(_SC_GETPW_R_SIZE_MAX), ::sysconf(_SC_GETGR_R_SIZE_MAX));
    return std::vector<char>(size_t(hint > 0 ? std::max(hint, 16384L) : 16384L));
}

} // namespace

bool isPrivateGroup(gid_t gid, uid_t user)
{
    std::vector<char> buffer = lookupBuffer();
    passwd pw{};
    passwd *me = nullptr;
    if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &me) != 0 || !me || me->pw_gid != gid)
        return false;
    // Copied because pw's strings lie in `buffer`, which the enumeration below overwrites.
    const QByteArray name(me->pw_name);
    GroupFacts facts;
    std::vector<char> groupBuffer = lookupBuffer();
    group gr{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found)
        return false;
    facts.name = found->gr_name;
    for (char **m = found->gr_mem; m && *m; ++m)
        facts.members << QByteArray(*m);
    // Every account that has it as its primary group (the database's own enumeration: the
    // name check above covers one that does not enumerate).
    ::setpwent();
    passwd entry{};
    passwd *next = nullptr;
    while (::getpwent_r(&entry, buffer.data(), buffer.size(), &next) == 0 && next)
        if (next->pw_gid == gid)
            facts.primaryOf << QByteArray(next->pw_name);
    ::endpwent();
    return isPrivateTo(facts, name);
}

namespace {

QString untrustedEntry(const QString &path, const struct stat &st, uid_t user, const PrivateGroup &privateGroup)
{
    if (st.st_uid != user && st.st_uid != 0)
        return QStringLiteral("%1 不属于当前用户").arg(path);
    const bool othersWrite = st.st_mode & S_IWOTH;
    // Without a predicate, a group's write bit counts as others' access.
    const bool groupWrite = (st.st_mode & S_IWGRP) && !(privateGroup && privateGroup(st.st_gid));
    // The sticky exception is for folders alone: a 1777 folder passes here, a 1666 file does not.
    if ((othersWrite || groupWrite) && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return QStringLiteral("%1 可被其他用户写入").arg(path);
    return {};
}

} // namespace

QString untrusted(const QString &file, uid_t user, const PrivateGroup &privateGroup)
{
    // Below a folder others may write to, a folder of root's can be renamed away and
    // replaced: every folder up to "/" counts.
    QStringList paths{QFileInfo(file).absoluteFilePath()};
    const QString real = QFileInfo(file).canonicalFilePath();
    if (!real.isEmpty() && real != paths.first())
        paths << real;
    for (const QString &start : std::as_const(paths)) {
        struct stat st {};
        if (::stat(QFile::encodeName(start).constData(), &st) != 0)
            return QStringLiteral("%1 无法读取").arg(start);
        if (const QString why = untrustedEntry(start, st, user, privateGroup); !why.isEmpty())
            return why;
        // For /opt/app/m.so this visits /opt/app, /opt and "/", which is checked before the loop
        // ends.
        for (QString dir = QFileInfo(start).absolutePath();; dir = QFileInfo(dir).absolutePath()) {
            if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
                return QStringLiteral("%1 无法读取").arg(dir);
            if (const QString why = untrustedEntry(dir, st, user, privateGroup); !why.isEmpty())
                return why;
            if (dir == QLatin1String("/"))
                break;
        }
    }
    return {};
}

} // namespace moduletrust
