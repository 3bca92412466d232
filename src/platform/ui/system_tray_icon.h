#pragma once
#include "platform/tray_icon.h"

#include <QHash>
#include <QIcon>
#include <QPointer>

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
    // Hides the icon at once; the icon and its menu go once the event at hand returns (the
    // menu's own action removes them, and Qt still works on the menu after it).
    void remove() override;

    // Makes TrayIcon::create() build this one.
    static void registerFactory();

protected:
    // Whether the desktop shows tray icons.
    virtual bool available() const;

private:
    QIcon icon(const QString &path);

    QPointer<QSystemTrayIcon> m_tray;
    QPointer<QMenu> m_menu; // no parent: a top-level popup
    QList<QPointer<QObject>> m_leaving; // removed, deleted once the event loop gets to them
    QHash<QString, QIcon> m_icons; // the flash swaps two icons every 500 ms: load each once
    QString m_shown;
};
