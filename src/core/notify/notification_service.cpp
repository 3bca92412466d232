/*
 * Turns a notice into a tray flash, a toast and a sound, and handles the clicks that come back.
 * init() sets up the toasts, then the tray, then the sound; before it has run, notify() gives no
 * toast and no flash but can still sound. One timer swaps the tray icon, the other holds the sound
 * back. m_trayReady guards the icon: it turns true after a successful setup and false again when
 * the user quits from the menu.
 */
#include "core/notify/notification_service.h"

#include "core/app/ui_bridge.h"
#include "core/notify/message_sound.h"
#include "core/notify/notify_settings.h"
#include "core/notify/pc_notification_router.h"
#include "platform/toast_notifier.h"
#include "platform/tray_icon.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
NotificationService *g_override = nullptr;
const QString kMenuShow = QStringLiteral("show");
const QString kMenuQuit = QStringLiteral("quit");
} // namespace

NotificationService &NotificationService::instance()
{
    if (g_override)
        return *g_override;
    // Lives with the application (its timers and player need the event loop).
    static QPointer<NotificationService> self;
    // The QPointer clears itself when the application deletes its child, so a later call makes a
    // new service instead of using a dangling one.
    if (!self)
        self = new NotificationService();
    // The first call may come before the application object exists; the parent is then set by a
    // later call.
    if (!self->parent() && QCoreApplication::instance())
        self->setParent(QCoreApplication::instance());
    return *self;
}

void NotificationService::setInstance(NotificationService *service) { g_override = service; }

NotificationService::NotificationService() : NotificationService(Backends{}) {}

NotificationService::NotificationService(Backends backends) : m_backends(std::move(backends))
{
    m_flashTimer.setInterval(kFlashIntervalMs);
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        m_flashOn = !m_flashOn;
        if (m_trayReady)
            m_tray->setIcon(m_flashOn ? kFlashIcon : kIcon);
    });
    // Single shot, and started anew by each request, so a burst gives one sound after its last
    // message: requests at 0, 200 and 400 ms play once at about 700 ms.
    m_soundTimer.setSingleShot(true);
    m_soundTimer.setTimerType(Qt::PreciseTimer);
    m_soundTimer.setInterval(kSoundDebounceMs);
    connect(&m_soundTimer, &QTimer::timeout, this, [this] {
        // A sound can be asked for before init() has made the player.
        if (!m_backends.sound)
            m_backends.sound = MessageSound::createDefault();
        m_backends.sound->play();
    });
}

// Defined here, where TrayIcon and MessageSound are complete types, as their unique_ptr members
// need to delete them.
NotificationService::~NotificationService() = default;

QCoro::Task<void> NotificationService::init()
{
    if (m_inited)
        co_return;
    // Set before the work, so a second call cannot connect the signals twice.
    m_inited = true;

    // 1. Toasts: identity and click.
    m_toast = m_backends.toast ? m_backends.toast : &ToastNotifier::platform();
    m_toast->init({kAppName, kAppId});
    connect(m_toast, &ToastNotifier::activated, this, &NotificationService::onToastActivated);

    // 2. Tray.
    initTray();

    // 3. The sound, ready before the first message.
    if (!m_backends.sound)
        m_backends.sound = MessageSound::createDefault();
    m_backends.sound->preload();
    co_return;
}

void NotificationService::initTray()
{
    m_tray = m_backends.tray ? m_backends.tray() : TrayIcon::create();
    QString error = QStringLiteral("没有可用的托盘实现");
    const QList<TrayIcon::MenuItem> menu{
        {kMenuShow, QStringLiteral("打开主界面")},
        {{}, {}},
        {kMenuQuit, QStringLiteral("退出程序")},
    };
    // With no tray object setup() is not called, and the text preset in error is what gets logged.
    // Either failure leaves m_trayReady false, and the service goes on without a tray.
    if (!m_tray || !m_tray->setup(kIcon, kAppName, menu, &error)) {
        qDebug().noquote() << QStringLiteral("[Tray] ❌ 托盘初始化失败: ") + error;
        m_tray.reset();
        return;
    }
    connect(m_tray.get(), &TrayIcon::clicked, this, [this] {
        showMainWindow();
        stopTrayFlash();
    });
    connect(m_tray.get(), &TrayIcon::menuItemClicked, this, &NotificationService::onTrayMenu);
    m_trayReady = true;
    qDebug().noquote() << "[Tray] 托盘已就绪";
}

void NotificationService::onTrayMenu(const QString &key)
{
    if (key == kMenuShow) {
        showMainWindow();
        stopTrayFlash();
    } else if (key == kMenuQuit) {
        // The icon goes first, so none is left behind in the tray.
        m_flashTimer.stop();
        // Cleared before the icon is removed, so a later notice starts no flash and
        // stopTrayFlash() leaves the icon alone.
        m_trayReady = false;
        if (m_tray)
            m_tray->remove();
        UiBridge::instance().closeMainWindow();
    }
}

void NotificationService::notify(const QString &title, const QString &body, const QString &payload, bool banner)
{
    // The switches are read anew for each notice, so a change counts from the next one. The master
    // switch also silences the flash, which has no switch of its own.
    if (!notifysettings::read(notifysettings::kNotifyEnabled))
        return;
    const bool sound = notifysettings::read(notifysettings::kSoundEnabled);
    const bool toasts = notifysettings::read(notifysettings::kBannerEnabled);
    startTrayFlash();
    // Without a notification service the toast is skipped; the flash and sound still tell.
    if (banner && toasts && m_toast)
        m_toast->show(title, body, payload, true);
    if (sound)
        playSoundDebounced();
}

void NotificationService::playForegroundSound() { playSoundDebounced(); }

void NotificationService::markReadAll()
{
    stopTrayFlash();
    if (m_toast)
        m_toast->removeAll();
}

void NotificationService::onToastActivated(const QString &payload)
{
    if (payload.isEmpty())
        return;
    showMainWindow();
    PcNotificationRouter::handle(payload);
    stopTrayFlash();
}

void NotificationService::startTrayFlash()
{
    if (!m_trayReady)
        return;
    // Each notice restarts the rhythm; the icon shown now is left as it is.
    m_flashOn = false;
    // Starting a running timer restarts its interval, so the blank icon is next set 500 ms after
    // the latest notice.
    m_flashTimer.start();
}

void NotificationService::stopTrayFlash()
{
    m_flashTimer.stop();
    m_flashOn = false;
    // The timer may have stopped while the blank icon was showing, so the normal one is put back.
    if (m_trayReady)
        m_tray->setIcon(kIcon);
}

void NotificationService::playSoundDebounced() { m_soundTimer.start(); }

void NotificationService::showMainWindow() { UiBridge::instance().showMainWindow(); }
