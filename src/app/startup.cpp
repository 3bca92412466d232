#include "app/startup.h"

#include "app/first_frame.h"
#include "app/im_app.h"
#include "app/main_window.h"
#include "core/app/app_lifecycle_notifier.h"
#include "core/app/app_profile.h"
#include "core/app/server_config.h"
#include "core/app/single_instance.h"
#include "core/auth/auth_service.h"
#include "core/db/sqlite_driver.h"
#include "core/media/file_downloads.h"
#include "core/media/media_engine.h"
#include "core/notify/notification_service.h"
#include "core/notify/taskbar_badge_service.h"
#include "core/store/call_store.h"
#include "core/store/chat_store.h"
#include "core/store/store_registration.h"
#include "platform/ui/system_tray_icon.h"
#include "utils/logged_task.h"
#include "utils/signal_wait.h"
#include "utils/text_words.h"
#include "widgets/app_fonts.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <exception>

StartupHooks StartupHooks::defaults()
{
    StartupHooks h;
    h.initSqlite = [] { SqliteDriver::initDesktop(); };
    h.restoreSession = [] { return AuthService::instance().initAuth(); };
    h.initNotifications = [] {
        // The tray needs widgets, which the core does not have: the UI provides it.
        SystemTrayIcon::registerFactory();
        return NotificationService::instance().init();
    };
    h.instanceName = AppProfile::instanceName();
    return h;
}

Startup::Startup() = default;
Startup::~Startup() = default;

QCoro::Task<Startup::Result> Startup::run(QStringList args, StartupHooks hooks)
{
    // 1. The UI binding is the QApplication the caller created.
    const std::weak_ptr<int> alive = m_life;
    // 2. Taskbar badge.
    co_await TaskbarBadgeService::instance().init();
    if (alive.expired())
        co_return Result::Stopped;

    // 3. Single instance.
    try {
        m_guard = std::make_unique<SingleInstanceGuard>(hooks.instanceName);
        const auto outcome = m_guard->claim(args, [this] {
            qInfo().noquote() << "[INIT] 另一个实例启动，唤醒窗口";
            if (m_window)
                m_window->bringToFront();
        });
        if (outcome == SingleInstanceGuard::Outcome::HandedOver) {
            qInfo().noquote() << "[INIT] 已有实例在运行，退出";
            co_return Result::SecondInstance;
        }
    } catch (const std::exception &e) {
        qCritical().noquote() << "[INIT] 单实例检查失败:" << e.what();
        co_return Result::Stopped;
    }

    // 4. Media engine; without it there is nothing to show.
    try {
        MediaEngine::prepare(); // players are created on first use
    } catch (const std::exception &e) {
        qCritical().noquote() << "[INIT] 媒体引擎初始化失败:" << e.what();
        co_return Result::Stopped;
    }

    // 5. Server addresses.
    const auto cfg = ServerConfig::load();
    if (!cfg.ok) {
        qCritical().noquote() << "[INIT]" << cfg.error;
        co_return Result::Stopped;
    }
    qInfo().noquote() << "[INIT] 服务器:" << ServerConfig::baseUrl;

    // 6. The window; shown and focused once the event loop has applied its options.
    m_window = std::make_unique<MainWindow>();
    if (AppProfile::isMobile())
        m_window->useMobileFrame();
    m_firstFrame = FirstFrame::watch(m_window.get());
    QPointer<MainWindow> w(m_window.get());
    QTimer::singleShot(0, m_window.get(), [w] {
        if (!w)
            return;
        w->show();
        w->raise();
        w->activateWindow();
        qInfo().noquote() << "[INIT] 窗口已显示";
    });

    // 7. Lifecycle observer.
    AppLifecycleNotifier::instance().init();

    // What the window does not need in order to show waits for its first frame: the session
    // (keychain, database, link), the tray and notifications, the resized emoji face. A
    // window that is not exposed (started minimised, on another desktop) paints nothing:
    // they wait for it no longer than hooks.firstFrameWaitMs.
    if (!m_firstFrame->isShown()) {
        co_await signalOrTimeout(m_firstFrame.data(), &FirstFrame::shown, std::chrono::milliseconds(hooks.firstFrameWaitMs));
        if (alive.expired())
            co_return Result::Stopped;
    }
    appfonts::installScaledEmoji();
    // Questions and toasts end their lines between words from the dictionary loaded here.
    textwords::prepareInBackground();
    // What a killed run left half downloaded would stay for good and take the file's name.
    detachedLogged(FileDownloads::removeStaleParts(), "stale downloads");

    registerFriendAndGroupStores();

    // 8/9. The stores take their frames and sign-out duties before the session (and with
    // it the link) is restored; then driver, session, notifications, root view.
    ChatStore::install();
    CallStore::install();
    const bool mounted = co_await runGuarded(hooks);
    if (alive.expired())
        co_return Result::Stopped;
    if (mounted)
        co_return Result::Mounted;
    m_root = std::make_unique<IMApp>(m_window.get(), false);
    m_root->mount();
    co_return Result::MountedSignIn;
}

QCoro::Task<bool> Startup::runGuarded(StartupHooks hooks)
{
    // C++ exceptions carry no stack; the failing step is the useful trace here.
    const char *step = "SQLite 驱动";
    const std::weak_ptr<int> alive = m_life;
    try {
        hooks.initSqlite();
        step = "恢复会话 (AuthService.initAuth)";
        const bool isLogin = co_await hooks.restoreSession();
        if (alive.expired())
            co_return false;
        step = "桌面通知 (NotificationService.init)";
        co_await hooks.initNotifications();
        if (alive.expired())
            co_return false;
        step = "挂载根视图 (IMApp)";
        m_root = std::make_unique<IMApp>(m_window.get(), isLogin);
        m_root->mount();
        co_return true;
    } catch (const std::exception &e) {
        qCritical().noquote() << QStringLiteral("[FATAL] 初始化失败: ") + QString::fromUtf8(e.what())
                                     + QStringLiteral("\n    at ") + QString::fromUtf8(step);
    } catch (...) {
        qCritical().noquote() << QStringLiteral("[FATAL] 初始化失败: 未知错误\n    at ") + QString::fromUtf8(step);
    }
    if (!alive.expired())
        m_root.reset();
    co_return false;
}
