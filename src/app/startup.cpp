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
#include "utils/blocking.h"
#include "utils/logged_task.h"
#include "utils/signal_wait.h"
#include "utils/text_words.h"
#include "widgets/app_fonts.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <exception>

namespace {

// How long the start waits for the saved session (the keychain's answer) before it shows the
// sign-in page; a session that comes later signs in then.
constexpr std::chrono::milliseconds kSessionWaitBound{1500};

} // namespace

// The saved session's restore, as it lands.
struct Startup::Restore {
    QFutureInterface<void> done;
    bool signedIn = false;
    std::exception_ptr error;
};

QCoro::Task<void> Startup::restoreInto(std::function<QCoro::Task<bool>()> restoreSession, std::shared_ptr<Restore> restore)
{
    try {
        restore->signedIn = co_await restoreSession();
    } catch (...) {
        restore->error = std::current_exception();
    }
    restore->done.reportFinished();
}

// The sign-in page is up; the session's restore ends later (a keychain that answers late):
// notifications start once it has, and a restored session replaces the sign-in page unless
// the user signed in meanwhile.
QCoro::Task<void> Startup::finishLateRestore(std::shared_ptr<Restore> restore, StartupHooks hooks)
{
    const std::weak_ptr<int> alive = m_life;
    if (!restore->done.isFinished()) {
        QFutureWatcher<void> watcher;
        watcher.setFuture(restore->done.future());
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    if (alive.expired())
        co_return;
    if (restore->error) {
        try {
            std::rethrow_exception(restore->error);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[INIT] 恢复会话失败: ") + QString::fromUtf8(e.what());
        } catch (...) {
            qWarning().noquote() << "[INIT] 恢复会话失败";
        }
    }
    co_await hooks.initNotifications();
    if (alive.expired())
        co_return;
    if (restore->signedIn && m_root && !m_root->isLogin()) {
        qInfo().noquote() << "[INIT] 会话已恢复";
        m_root = std::make_unique<IMApp>(m_window.get(), true);
        m_root->mount();
    }
}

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
        blocking::markWindowShown(); // libraries opened from here on hold a window that shows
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
        auto restore = std::make_shared<Restore>();
        restore->done.reportStarted();
        detachedLogged(restoreInto(hooks.restoreSession, restore), "session restore");
        if (!restore->done.isFinished()) {
            QFutureWatcher<void> watcher;
            watcher.setFuture(restore->done.future());
            co_await signalOrTimeout(&watcher, &QFutureWatcherBase::finished, kSessionWaitBound);
            if (alive.expired())
                co_return false;
        }
        if (!restore->done.isFinished()) {
            // A keychain that does not answer holds no window: the sign-in page shows now.
            qWarning().noquote() << "[INIT] 钥匙串未应答，先显示登录页";
            m_root = std::make_unique<IMApp>(m_window.get(), false);
            m_root->mount();
            detachedLogged(finishLateRestore(restore, hooks), "late session restore");
            co_return true;
        }
        if (restore->error)
            std::rethrow_exception(restore->error);
        const bool isLogin = restore->signedIn;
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
