#pragma once
#include <QCoro/QCoroTask>
#include <QString>

// Desktop notices: toast, flashing tray icon and message sound, each under the user's
// switches. The core calls it directly; the platform pieces (toast service, tray, sound)
// sit behind layers of their own. Tests replace the instance with a recording fake.
class NotificationService
{
public:
    virtual ~NotificationService() = default;

    static NotificationService &instance();
    // Replaces the process-wide instance (tests); nullptr restores the default. Not owned.
    static void setInstance(NotificationService *service);

    virtual QCoro::Task<void> init();
    // One notice: title and body texts, a NotificationPayload, and whether a toast may show.
    virtual void notify(const QString &title, const QString &body, const QString &payload, bool banner);
    // The message sound only, debounced, whatever the switches say.
    virtual void playForegroundSound();
    // Stops the tray flash and removes the application's toasts.
    virtual void markReadAll();

    bool isInitialized() const { return m_inited; }

protected:
    NotificationService() = default;
    bool m_inited = false;
};
