/*
 * Splits the application version at its first "+": "2.1+7+x" gives name "2.1" and build "7+x",
 * whose number falls back to 1.
 */
#include "platform/app_version.h"

#include <QCoreApplication>

namespace appversion {

QString versionName() { return QCoreApplication::applicationVersion().section(u'+', 0, 0); }

QString buildNumber()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.contains(u'+') ? v.section(u'+', 1) : QString();
}

qint64 buildNumberInt()
{
    bool ok = false;
    const qint64 n = buildNumber().trimmed().toLongLong(&ok);
    return ok ? n : 1;
}

} // namespace appversion
