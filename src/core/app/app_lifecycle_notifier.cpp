/*
 * Reduces Qt's application states to one foreground flag and signals when that flag flips. Once
 * init() has connected to the application, each state change becomes a name, and only "resumed"
 * counts as foreground.
 */
#include "core/app/app_lifecycle_notifier.h"

#include <QGuiApplication>

AppLifecycleNotifier &AppLifecycleNotifier::instance()
{
    // Allocated and never deleted, so static destruction at exit does not touch it.
    static AppLifecycleNotifier *self = new AppLifecycleNotifier();
    return *self;
}

QString AppLifecycleNotifier::stateName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    }
    return QStringLiteral("detached");
}

void AppLifecycleNotifier::init()
{
    if (m_inited)
        return;
    m_inited = true;
    // Needs the application object to exist: m_inited is already set, so a later call would not
    // connect.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { didChangeAppLifecycleState(stateName(s)); });
    }
}

void AppLifecycleNotifier::didChangeAppLifecycleState(const QString &state)
{
    const bool fg = state == QLatin1String("resumed");
    // Going from "inactive" to "hidden" keeps the flag false and emits nothing.
    if (fg == m_isForeground)
        return;
    m_isForeground = fg;
    emit changed();
}
