/*
 * Makes a folder that its owner alone can enter, and temporary() does this for a fixed folder
 * under the cache location.
 */
#include "utils/private_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace privatedir {

bool ensure(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    if (!info.exists() && !QDir().mkpath(path))
        return false;
    // Read afresh, because info may still describe the path as it was before mkpath().
    const QFileInfo made(path);
    if (!made.isDir() || made.isSymLink() || made.ownerId() != uint(::getuid()))
        return false;
    // Also narrows a folder that already existed with a wider mode.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString temporary()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp");
    return ensure(path) ? path : QString();
}

} // namespace privatedir
