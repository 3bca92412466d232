#pragma once
#include "platform/toast_notifier.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>

class QDBusPendingCallWatcher;

// Toasts through the freedesktop notification service ("org.freedesktop.Notifications"
// on the session bus): Notify with the default action, ActionInvoked for the click,
// CloseNotification to take them back. Nothing here waits on the bus: a bus that stops
// answering while the program runs holds no turn of the UI thread.
class FreedesktopToastNotifier : public ToastNotifier, protected QDBusContext
{
    Q_OBJECT
public:
    explicit FreedesktopToastNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void init(const Identity &identity) override;
    bool available() const override;
    void show(const QString &title, const QString &body, const QString &payload, bool silent) override;
    void removeAll() override;

    // Toasts of ours the service still shows (server id -> payload).
    int openCount() const { return int(m_open.size()); }

    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onClosed(uint id, uint reason);
    void onOwnerChanged(const QString &name, const QString &before, const QString &after);

private:
    void onNotifyReply(QDBusPendingCallWatcher *watcher, const QString &payload, quint64 generation);
    void close(uint id);
    // Whether a signal came from the service's present owner (any other peer may send one).
    bool fromService() const;

    QDBusConnection m_bus;
    QHash<uint, QString> m_open;
    // Bumped by removeAll, so a toast whose id arrives afterwards is taken back at once.
    quint64 m_generation = 0;
    bool m_loggedFailure = false;
    bool m_bodyMarkup = true; // until the service says otherwise (GetCapabilities)
    // The service's unique name on the bus, and whether the bus starts it on a call: asked
    // without waiting at construction, then followed through NameOwnerChanged.
    QString m_owner;
    bool m_activatable = false;
};
