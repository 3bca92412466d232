#pragma once
#include "app/first_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class MainWindow;
class IMApp;
class SingleInstanceGuard;

// The client's start-up, step by step. Steps that tests replace are hooks.
struct StartupHooks {
    // Step 8.1: the SQLite driver.
    std::function<void()> initSqlite;
    // Step 8.2: session restore; true when a session was restored.
    std::function<QCoro::Task<bool>()> restoreSession;
    // Step 8.3: desktop notifications.
    std::function<QCoro::Task<void>()> initNotifications;
    // The single-instance name (tests use their own).
    QString instanceName;
    // How long step 8 waits for the window's first frame at most.
    int firstFrameWaitMs = 500;

    static StartupHooks defaults();
};

class Startup
{
public:
    enum class Result { Mounted, MountedSignIn, SecondInstance, Stopped };

    Startup();
    ~Startup();

    // Runs every step in order. Returns when the root view is mounted, or when start-up
    // stopped (second instance, guard or media-engine failure, refused server address).
    QCoro::Task<Result> run(QStringList args, StartupHooks hooks);

    MainWindow *window() const { return m_window.get(); }
    FirstFrame *firstFrame() const { return m_firstFrame.data(); }
    IMApp *root() const { return m_root.get(); }

private:
    struct Restore;
    QCoro::Task<bool> runGuarded(StartupHooks hooks);
    static QCoro::Task<void> restoreInto(std::function<QCoro::Task<bool>()> restoreSession, std::shared_ptr<Restore> restore);
    QCoro::Task<void> finishLateRestore(std::shared_ptr<Restore> restore, StartupHooks hooks);

    std::unique_ptr<SingleInstanceGuard> m_guard;
    std::unique_ptr<MainWindow> m_window;
    QPointer<FirstFrame> m_firstFrame;
    std::unique_ptr<IMApp> m_root;
    // Expires with the start-up: a step that finishes once the program has ended (the
    // keychain answered as it goes) finds it gone and goes no further.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
