#pragma once
// A desktop's tray host for the real program, on a bus of the test's own: it offers the
// StatusNotifierWatcher a program's tray icon registers with, and clicks an entry of the
// icon's menu as the user does in the panel (the menu's "clicked" event).
#include "private_bus.h"

#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace testsupport {

class TrayHost : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // False when this machine has no D-Bus daemon, or it did not start.
    bool start();
    // The session bus the program is given (DBUS_SESSION_BUS_ADDRESS).
    QString address() const { return m_bus.address; }

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // The icons registered so far, as the bus names their programs.
    QStringList items() const { return m_items; }
    // Clicks the entry labelled `label` in the menu of the icon registered last; false while
    // there is none or its menu has no such entry.
    bool click(const QString &label);

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message);
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    PrivateBus m_bus;
    QStringList m_items;
};

} // namespace testsupport
