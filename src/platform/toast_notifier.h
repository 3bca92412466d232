#pragma once
// The system's notification bubbles ("toasts"). The service above decides when one is
// shown; this layer only talks to the desktop. A click on a toast's body comes back as
// `activated` with the payload it was shown with.
#include <QObject>
#include <QString>

class ToastNotifier : public QObject
{
    Q_OBJECT
public:
    struct Identity {
        QString displayName; // shown as the sender of the toast
        QString appId;       // the application's id / desktop entry name
    };

    using QObject::QObject;

    // The platform's notifier (the freedesktop one on Linux), created on first use.
    static ToastNotifier &platform();

    virtual void init(const Identity &identity) { m_identity = identity; }
    // Whether a notification service is there to show toasts now.
    virtual bool available() const = 0;
    // Shows one toast; `silent` asks the desktop not to play a sound of its own.
    // Failures are logged and otherwise ignored.
    virtual void show(const QString &title, const QString &body, const QString &payload, bool silent) = 0;
    // Removes every toast of this application still on screen.
    virtual void removeAll() = 0;

    const Identity &identity() const { return m_identity; }

signals:
    void activated(const QString &payload);

private:
    Identity m_identity;
};
