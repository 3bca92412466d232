#pragma once
// The icon in the system tray with its context menu. The widget-based implementation is
// registered by the UI at start-up (the core has no widgets); without one there is no tray.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TrayIcon : public QObject
{
    Q_OBJECT
public:
    struct MenuItem {
        QString key;   // empty: a separator
        QString label;
    };

    using QObject::QObject;

    // Shows the icon with its tooltip and menu; false (and `error` set) when the desktop
    // has no tray or the icon cannot be shown.
    virtual bool setup(const QString &iconPath, const QString &tooltip, const QList<MenuItem> &menu, QString *error) = 0;
    virtual void setIcon(const QString &iconPath) = 0;
    virtual void remove() = 0;

    using Factory = std::function<std::unique_ptr<TrayIcon>()>;
    static void setFactory(Factory factory);
    // A new tray icon from the registered factory; null when none is registered.
    static std::unique_ptr<TrayIcon> create();

signals:
    // The icon itself was clicked with the primary button.
    void clicked();
    void menuItemClicked(const QString &key);
};
