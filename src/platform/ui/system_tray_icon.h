#pragma once
#include "platform/tray_icon.h"

#include <QHash>
#include <QIcon>

class QMenu;
class QSystemTrayIcon;

// TrayIcon on QSystemTrayIcon (StatusNotifierItem or XEmbed tray on Linux).
class SystemTrayIcon : public TrayIcon
{
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject *parent = nullptr);
    ~SystemTrayIcon() override;

    bool setup(const QString &iconPath, const QString &tooltip, const QList<MenuItem> &menu, QString *error) override;
    void setIcon(const QString &iconPath) override;
    void remove() override;

    // Makes TrayIcon::create() build this one.
    static void registerFactory();

private:
    QIcon icon(const QString &path);

    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<QMenu> m_menu;
    QHash<QString, QIcon> m_icons; // the flash swaps two icons every 500 ms: load each once
    QString m_shown;
};
