/*
 * Looks for the device id in memory, then in the settings, then in the text file, and makes a
 * random UUID only when all three come up empty. Whatever is found first is kept in memory, so
 * later calls touch neither store until resetCache().
 */
#include "core/device/device_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace {
QString &cached()
{
    static QString id;
    return id;
}
const QString kKey = QStringLiteral("device_id");
} // namespace

QString DeviceInfo::deviceIdFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/device_id.txt");
}

void DeviceInfo::resetCache() { cached().clear(); }

QString DeviceInfo::getDeviceId()
{
    QString &id = cached();
    if (!id.isEmpty())
        return id;

    QSettings prefs;
    const QString stored = prefs.value(kKey).toString();
    if (!stored.isEmpty()) {
        id = stored;
        return id;
    }

    const QString path = deviceIdFilePath();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        // Trimmed, so a line break at the end of the file does not become part of the id.
        const QString fromFile = QString::fromUtf8(f.readAll()).trimmed();
        if (!fromFile.isEmpty()) {
            id = fromFile;
            prefs.setValue(kKey, id);
            return id;
        }
    }

    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A write error is not fatal: the preference still keeps the id.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the target only at commit(), so an interrupted write cannot leave half an
    // id behind.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(id.toUtf8());
        out.commit();
    }
    prefs.setValue(kKey, id);
    return id;
}
