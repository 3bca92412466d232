#include "tray_host.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QVariantMap>

namespace testsupport {

namespace {

// The id of the entry labelled `label` in a menu layout (ia{sv}av) or its children; -1 when none.
int entryId(const QDBusArgument &layout, const QString &label)
{
    int id = -1;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    int found = properties.value(QStringLiteral("label")).toString() == label ? id : -1;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const int inChild = entryId(child.variant().value<QDBusArgument>(), label);
        if (found < 0)
            found = inChild;
    }
    layout.endArray();
    layout.endStructure();
    return found;
}

} // namespace

bool TrayHost::start()
{
    if (m_bus.missing() || !m_bus.start())
        return false;
    return m_bus.server.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                           | QDBusConnection::ExportAllSignals)
           && m_bus.server.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void TrayHost::RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
{
    // An icon names itself by a bus name of its own; its menu is at "/MenuBar" there.
    m_items.append(service.startsWith(u'/') ? message.service() : service);
    emit StatusNotifierItemRegistered(m_items.last());
}

bool TrayHost::click(const QString &label)
{
    if (m_items.isEmpty())
        return false;
    const QString item = m_items.last();
    const QString menu = QStringLiteral("com.canonical.dbusmenu");
    QDBusMessage ask = QDBusMessage::createMethodCall(item, QStringLiteral("/MenuBar"), menu, QStringLiteral("GetLayout"));
    ask << 0 << -1 << QStringList{QStringLiteral("label")};
    const QDBusMessage layout = m_bus.client.call(ask, QDBus::Block, 5000);
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2)
        return false;
    const int id = entryId(layout.arguments().at(1).value<QDBusArgument>(), label);
    if (id < 0)
        return false;
    QDBusMessage click = QDBusMessage::createMethodCall(item, QStringLiteral("/MenuBar"), menu, QStringLiteral("Event"));
    click << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << uint(0);
    // Not waited for: the program may be gone before it would answer.
    return m_bus.client.send(click);
}

} // namespace testsupport
