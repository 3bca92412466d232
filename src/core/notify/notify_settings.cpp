/*
 * Keeps each switch as a boolean in QSettings; write() syncs first so that status() reflects the
 * actual storing.
 */
#include "core/notify/notify_settings.h"

#include <QSettings>

namespace notifysettings {

bool read(const QString &key)
{
    return QSettings().value(key, true).toBool();
}

bool write(const QString &key, bool value)
{
    QSettings s;
    s.setValue(key, value);
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace notifysettings
