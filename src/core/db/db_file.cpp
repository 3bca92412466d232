#include "core/db/db_file.h"

#include "core/db/db_helper.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dbfile {

namespace {

const char *const kCompanions[] = {"", "-wal", "-shm"};
bool g_recreated = false;

// One file: opened without following a link (O_NONBLOCK: a FIFO must not hang the open),
// checked on its descriptor, its mode set on the descriptor.
bool claimOne(const QString &path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (create)
        flags |= O_CREAT;
    const int fd = ::open(native.constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !create)
            return true; // no companion: SQLite makes it with the main file's mode
        if (error == ELOOP || error == EACCES || error == EPERM || error == ENXIO || error == EISDIR)
            return false;
        throw DbError(std::string("[DB] cannot create database file: ") + std::strerror(error));
    }
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    bool usable = ours && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    // The main file is empty or starts as SQLite's files do; anything else is looked at no
    // further, so SQLite never touches it or its companions.
    if (usable && create && st.st_size > 0) {
        static const char kHeader[] = "SQLite format 3";
        char head[sizeof kHeader] = {};
        usable = ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
    }
    ::close(fd);
    return usable;
}

bool present(const QByteArray &native)
{
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 || errno != ENOENT;
}

} // namespace

bool claim(const QString &path)
{
    for (const char *suffix : kCompanions)
        if (!claimOne(path + QLatin1String(suffix), *suffix == '\0'))
            return false;
    return true;
}

QString moveAside(const QString &path)
{
    const QString dir = QFileInfo(path).absolutePath();
    QString base = QFileInfo(path).fileName();
    if (base.endsWith(QLatin1String(".db")))
        base.chop(3);
    base += QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A free name for all three files: a second failure within the same second gets "-2".
    QString target;
    for (int n = 1;; ++n) {
        target = dir + u'/' + base + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".db");
        bool taken = false;
        for (const char *suffix : kCompanions)
            taken = taken || present(QFile::encodeName(target + QLatin1String(suffix)));
        if (!taken)
            break;
    }
    bool movedMain = false;
    for (const char *suffix : kCompanions) {
        const QByteArray from = QFile::encodeName(path + QLatin1String(suffix));
        if (!present(from))
            continue;
        // rename() moves a link itself, never what it points at.
        if (::rename(from.constData(), QFile::encodeName(target + QLatin1String(suffix)).constData()) != 0)
            throw DbError(std::string("[DB] cannot move the unreadable database aside: ") + std::strerror(errno));
        movedMain = movedMain || *suffix == '\0';
    }
    g_recreated = true;
    return movedMain ? QFileInfo(target).fileName() : QString();
}

bool takeRecreated() { return std::exchange(g_recreated, false); }

} // namespace dbfile
