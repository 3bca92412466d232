#pragma once
#include <QObject>
#include <QString>

// Tells the stores whether the application is in the foreground.
class AppLifecycleNotifier : public QObject
{
    Q_OBJECT
public:
    static AppLifecycleNotifier &instance();

    // Follows QGuiApplication::applicationStateChanged from now on.
    void init();
    // "resumed", "inactive", "hidden", "paused", "detached".
    void didChangeAppLifecycleState(const QString &state);
    bool isForeground() const { return m_isForeground; }

    // The lifecycle name of a Qt application state.
    static QString stateName(Qt::ApplicationState state);

signals:
    void changed();

private:
    AppLifecycleNotifier() = default;
    bool m_isForeground = true;
    bool m_inited = false;
};
