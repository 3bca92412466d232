#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class MessageSound;
class ToastNotifier;
class TrayIcon;

// Desktop notices: toast, flashing tray icon and message sound, each under the user's
// switches (notifysettings). Owns the tray icon and its menu, and the toast click, which
// brings the window forward and routes the toast's payload (PcNotificationRouter).
// Tests replace the instance with a recording fake, or build one on fake backends.
class NotificationService : public QObject
{
    Q_OBJECT
public:
    // Where the notices go. Empty members take the platform's at init().
    struct Backends {
        ToastNotifier *toast = nullptr;                    // not owned
        std::function<std::unique_ptr<TrayIcon>()> tray;   // default: TrayIcon::create()
        std::unique_ptr<MessageSound> sound;               // default: the media module's player
    };

    NotificationService();
    explicit NotificationService(Backends backends);
    ~NotificationService() override;

    static NotificationService &instance();
    // Replaces the process-wide instance (tests); nullptr restores the default. Not owned.
    static void setInstance(NotificationService *service);

    // Once, from start-up: toast identity and click, tray, sound preload.
    virtual QCoro::Task<void> init();
    // One notice: title and body texts, a NotificationPayload, and whether a toast may show.
    virtual void notify(const QString &title, const QString &body, const QString &payload, bool banner);
    // The message sound only, debounced, whatever the switches say.
    virtual void playForegroundSound();
    // Stops the tray flash and removes the application's toasts.
    virtual void markReadAll();

    bool isInitialized() const { return m_inited; }
    bool isTrayReady() const { return m_trayReady; }
    bool isFlashing() const { return m_flashTimer.isActive(); }

    static constexpr int kFlashIntervalMs = 500;
    static constexpr int kSoundDebounceMs = 300;
    static inline const QString kAppName = QStringLiteral("霁讯");
    static inline const QString kAppId = QStringLiteral("com.zendal.im");
    static inline const QString kIcon = QStringLiteral(":/assets/tray_icon.svg");
    static inline const QString kFlashIcon = QStringLiteral(":/assets/tray_icon_blank.svg");

protected:
    bool m_inited = false;

private:
    void initTray();
    void onTrayMenu(const QString &key);
    void onToastActivated(const QString &payload);
    void startTrayFlash();
    void stopTrayFlash();
    void playSoundDebounced();
    void showMainWindow();

    Backends m_backends;
    ToastNotifier *m_toast = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    bool m_trayReady = false;
    QTimer m_flashTimer;
    bool m_flashOn = false;
    QTimer m_soundTimer;
};
