/*
 * Shows the tray icon and its menu through Qt and passes clicks on as the base class's signals.
 * setup() builds both objects, setIcon() swaps the picture, and remove() hides the icon and leaves
 * the deleting to the event loop. Removed objects stay listed in m_leaving, so the destructor can
 * delete those the loop has not reached.
 */
#include "platform/ui/system_tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

SystemTrayIcon::SystemTrayIcon(QObject *parent) : TrayIcon(parent) {}

SystemTrayIcon::~SystemTrayIcon()
{
    // What remove() left for later goes now, if it is still there.
    remove();
    // The entries turn null when the loop has deleted their object, and deleting null does
    // nothing. The menu has no parent that would free it.
    for (const QPointer<QObject> &object : std::as_const(m_leaving))
        delete object.data();
}

bool SystemTrayIcon::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTrayIcon::registerFactory()
{
    TrayIcon::setFactory([] { return std::make_unique<SystemTrayIcon>(); });
}

QIcon SystemTrayIcon::icon(const QString &path)
{
    auto it = m_icons.find(path);
    if (it == m_icons.end())
        it = m_icons.insert(path, QIcon(path));
    return it.value();
}

bool SystemTrayIcon::setup(const QString &iconPath, const QString &tooltip, const QList<MenuItem> &menu, QString *error)
{
    if (!available()) {
        if (error)
            *error = QStringLiteral("系统托盘不可用");
        return false;
    }
    // Both checks come before remove(), so a setup that fails leaves the icon already shown in
    // place.
    const QIcon first = icon(iconPath);
    if (first.isNull()) {
        if (error)
            *error = QStringLiteral("托盘图标无法加载: ") + iconPath;
        return false;
    }
    remove();
    m_tray = new QSystemTrayIcon(first, this);
    m_shown = iconPath;
    m_tray->setToolTip(tooltip);
    m_menu = new QMenu();
    for (const MenuItem &item : menu) {
        if (item.key.isEmpty()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.label);
        // Copied for the lambda, which outlives the caller's menu list.
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { emit menuItemClicked(key); });
    }
    // The right button opens this menu; the tray does that itself.
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a double or middle click, are not reported.
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
    m_tray->show();
    return true;
}

void SystemTrayIcon::setIcon(const QString &iconPath)
{
    if (!m_tray || iconPath == m_shown)
        return;
    m_shown = iconPath;
    m_tray->setIcon(icon(iconPath));
}

void SystemTrayIcon::remove()
{
    if (m_tray)
        m_tray->hide();
    for (QObject *object : {static_cast<QObject *>(m_tray.data()), static_cast<QObject *>(m_menu.data())}) {
        if (!object)
            continue;
        object->deleteLater();
        // Drops the entries already deleted, so that repeated setups do not make the list grow.
        m_leaving.removeIf([](const QPointer<QObject> &gone) { return gone.isNull(); });
        m_leaving.append(object);
    }
    m_tray = nullptr;
    m_menu = nullptr;
    m_shown.clear();
}
