/*
 * Keeps the selected interface in one process-wide variable and derives from it the application
 * name, the settings file for shared keys and the single-instance name. select() has to run before
 * a default QSettings is built, since that finds its file through the application name.
 */
#include "core/app/app_profile.h"

#include "core/app/single_instance.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
AppProfile::Ui g_ui = AppProfile::Ui::Desktop;
}

void AppProfile::select(Ui ui)
{
    g_ui = ui;
    if (ui == Ui::Mobile)
        QCoreApplication::setApplicationName(QLatin1String(kMobileAppName));
}

AppProfile::Ui AppProfile::ui() { return g_ui; }

std::unique_ptr<QSettings> AppProfile::sharedConfig()
{
    // The desktop's (and every test's) own file holds them; the mobile interface reads
    // the desktop's file instead of its own.
    if (g_ui == Ui::Mobile)
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QCoreApplication::organizationName(), QLatin1String(kDesktopAppName));
    return std::make_unique<QSettings>();
}

bool AppProfile::isSharedConfigKey(const QString &key)
{
    // The slash is part of the prefix: "server/baseUrl" matches, "serverName" does not.
    for (const char *group : {"server/", "update/", "sticker/"})
        if (key.startsWith(QLatin1String(group)))
            return true;
    return false;
}

bool AppProfile::clearUserPreferences()
{
    QSettings prefs;
    // allKeys() returns a separate list, so removing keys inside the loop is harmless.
    for (const QString &key : prefs.allKeys())
        if (!isSharedConfigKey(key))
            prefs.remove(key);
    // Writes the removals out now, so that status() reports a failed write.
    prefs.sync();
    return prefs.status() == QSettings::NoError;
}

QString AppProfile::instanceName()
{
    const QString base = QString::fromLatin1(SingleInstanceGuard::kName);
    return g_ui == Ui::Mobile ? base + QStringLiteral("_mobile") : base;
}
