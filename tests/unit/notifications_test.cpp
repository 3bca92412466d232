// Desktop notices: switches, sound debounce, tray flash, toast click routing, the
// freedesktop toast layer on a private bus, the taskbar badge and the settings popup.
#include "held_workers.h"
#include "test_support.h"
#include "private_bus.h"
#include "tray_menu.h"
#include "turn_probe.h"

#include "core/app/desktop_root_controller.h"
#include "core/app/ui_bridge.h"
#include "core/auth/session_uid.h"
#include "core/notify/message_sound.h"
#include "platform/media_module.h"
#include "core/notify/notification_service.h"
#include "core/notify/notify_settings.h"
#include "core/notify/pc_notification_router.h"
#include "core/notify/taskbar_badge_service.h"
#include "utils/private_dir.h"
#include "features_desktop/profile/desktop_notify_settings.h"
#include "platform/freedesktop_toast_notifier.h"
#include "platform/media_library.h"
#include "platform/taskbar_overlay.h"
#include "platform/toast_notifier.h"
#include "platform/tray_icon.h"
#include "platform/ui/system_tray_icon.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Everything the fakes saw, in order.
QStringList g_log;

// Field order follows show(), because FakeToast::show fills it by position.
struct Shown {
    QString title, body, payload;
    bool silent;
};

// Keeps each toast as data instead of putting it on screen, and claims to be available so that the
// service does not hold toasts back for want of a backend.
class FakeToast : public ToastNotifier
{
public:
    QList<Shown> shown;
    int removals = 0;
    bool available() const override { return true; }
    void show(const QString &t, const QString &b, const QString &p, bool silent) override
    {
        shown.append({t, b, p, silent});
    }
    void removeAll() override { ++removals; }
    // Takes whatever payload it is given, whether or not such a toast was shown. toastClickRoutes
    // checks the outcome right after this call, so the service has to handle the signal before
    // emit returns.
    void click(const QString &payload) { emit activated(payload); }
};

// Stands in for the platform icon. press() and choose() play the user's part by emitting the
// signals a real tray would.
class FakeTray : public TrayIcon
{
public:
    // Has to be set before setup() runs; Rig does so inside the factory, ahead of handing the tray
    // over.
    bool works = true;
    // The icon given to setup() comes first, then one entry for each setIcon(), so size() - 1 is
    // the number of changes since setup.
    QStringList icons;
    QList<MenuItem> menu;
    QString tooltip;
    // On failure nothing is recorded and the reason goes out through error, which must then point
    // to a string.
    bool setup(const QString &icon, const QString &tip, const QList<MenuItem> &items, QString *error) override
    {
        if (!works) {
            *error = QStringLiteral("没有托盘");
            return false;
        }
        icons << icon;
        tooltip = tip;
        menu = items;
        return true;
    }
    void setIcon(const QString &icon) override { icons << icon; }
    // Goes into the same log as the RecordingBridge entries, so that a test can compare the order
    // of icon removal and window closing.
    void remove() override { g_log << QStringLiteral("tray.remove"); }
    void press() { emit clicked(); }
    void choose(const QString &key) { emit menuItemClicked(key); }
};

// The service takes ownership of the sound, so the results are written through pointers to
// counters that the test keeps. Those counters and the clock must outlive the service.
class FakeSound : public MessageSound
{
public:
    int *plays;
    QList<qint64> *times;
    QElapsedTimer *clock;
    FakeSound(int *p, QList<qint64> *t, QElapsedTimer *c) : plays(p), times(t), clock(c) {}
    void preload() override {}
    void play() override
    {
        ++*plays;
        // Milliseconds since the clock was started, on the same scale as the times the burst test
        // takes itself.
        times->append(clock->elapsed());
    }
};

// Turns window requests into log lines, so no main window is needed to see that one was asked for.
class RecordingBridge : public UiBridge
{
public:
    void showMainWindow() override { g_log << QStringLiteral("window.show"); }
    void closeMainWindow() override { g_log << QStringLiteral("window.close"); }
};

// One service on fakes, initialised.
struct Rig {
    // Declared ahead of service: members are destroyed in reverse order, so the service goes
    // first, while the toast, counters and clock it points to still exist.
    FakeToast toast;
    // Borrowed. The factory gives the tray itself away and keeps just this address, so it must not
    // be used once the service has dropped the tray.
    FakeTray *tray = nullptr;
    int plays = 0;
    QList<qint64> playTimes;
    QElapsedTimer clock;
    std::unique_ptr<NotificationService> service;

    // With toastOverride the service talks to that notifier and the rig's own toast records
    // nothing. The caller owns the override and must keep it alive longer than the rig.
    explicit Rig(bool trayWorks = true, ToastNotifier *toastOverride = nullptr)
    {
        // Started before the service exists, since FakeSound reads elapsed() at each play and an
        // unstarted QElapsedTimer gives no defined value.
        clock.start();
        NotificationService::Backends b;
        b.toast = toastOverride ? toastOverride : &toast;
        // Captures this, so the rig has to stay at one address for as long as the service may call
        // the factory.
        b.tray = [this, trayWorks] {
            auto t = std::make_unique<FakeTray>();
            t->works = trayWorks;
            tray = t.get();
            return t;
        };
        b.sound = std::make_unique<FakeSound>(&plays, &playTimes, &clock);
        service = std::make_unique<NotificationService>(std::move(b));
        auto task = service->init();
        // Runs an event loop until init() has finished, so a test gets a service whose tray setup
        // has already succeeded or failed.
        QCoro::waitFor(task);
    }
};

// What the onOpenChat callback received last. The zeros stand for no call yet, and calls tells a
// single delivery from a repeated one.
struct OpenedChat {
    qint64 conv = 0, target = 0;
    bool group = false;
    int calls = 0;
};

// Keeps the sequence of marks rather than the last one, so a redundant redraw shows up as an extra
// entry.
class FakeOverlay : public TaskbarOverlay
{
public:
    QList<Mark> marks;
    void setOverlay(Mark m) override { marks << m; }
};

class BadgeService : public TaskbarBadgeService
{
};

// A notification daemon of our own on a private bus.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Fields stand in the order of Notify's parameters, because the record is filled by position.
    struct Call {
        QString app;
        uint replaces;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;
    QList<uint> closed;
    // Raised before it is returned, so the first toast gets id 101, the second 102 and the third
    // 103. The bus test relies on these numbers.
    uint next = 100;

public slots:
    // Announces markup in the body and action buttons, which fits the escaped body and the action
    // list the bus test expects.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}; }
    // Qt derives the D-Bus signature from these C++ types. With another type, such as int for an
    // id, the method would no longer match the call the notifier makes.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({app, replaces, icon, summary, body, actions, hints, timeout});
        return ++next;
    }
    // Only notes the id. No NotificationClosed signal goes back, so a notifier that counts a toast
    // as gone has done so by itself.
    void CloseNotification(uint id) { closed << id; }
};

// Path and name come from the notifier's own constants, so the fake sits exactly where the
// notifier looks for a daemon.
bool serve(testsupport::PrivateBus &bus, FakeNotifications *fake)
{
    return bus.serve(fake, QString::fromLatin1(FreedesktopToastNotifier::kPath),
                     QString::fromLatin1(FreedesktopToastNotifier::kService));
}

// The switch as the window shows it: the colour of its track beside the knob, faded over
// the white card while it does not apply. A switch not drawn shows the card there.
bool switchDrawn(QWidget *window, const ToggleSwitch *s, QString *why)
{
    // The image is in device pixels while widget positions are logical, hence the scaling by dpr
    // further down: at a ratio of 2, logical x 9 is read at pixel 18.
    const QImage shot = window->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // The knob rests on the right when on and on the left when off, so the sample is taken 9
    // pixels in from the opposite end, at half height.
    const QPoint at = s->mapTo(window, QPoint(s->value() ? 9 : s->width() - 9, s->height() / 2));
    QColor want = Theme::color(s->value() ? Theme::kSwitchOn : Theme::kSwitchOff);
    if (s->isDimmed()) {
        // 55 % of the colour over 45 % white, for each channel: 100 becomes 55 + 114.75, rounded
        // to 170, and 255 stays 255.
        const auto mix = [](int c) { return qRound(c * 0.55 + 255 * 0.45); };
        want = QColor(mix(want.red()), mix(want.green()), mix(want.blue()));
    }
    const QColor got = shot.pixelColor(qRound(at.x() * dpr), qRound(at.y() * dpr));
    *why = QStringLiteral("%1 expected at (%2, %3), %4 drawn").arg(want.name()).arg(at.x()).arg(at.y()).arg(got.name());
    // Each channel may be off by up to 15, so an expected 170 accepts 155 to 185. This leaves room
    // for rounding and blending in the drawing.
    return qAbs(got.red() - want.red()) < 16 && qAbs(got.green() - want.green()) < 16
           && qAbs(got.blue() - want.blue()) < 16;
}

// Removes the keys instead of writing true, so reads fall back to their defaults. settingsPopup
// depends on that to see what a first start shows.
void clearSwitches()
{
    QSettings s;
    for (const QString &k : {notifysettings::kNotifyEnabled, notifysettings::kBannerEnabled,
                             notifysettings::kSoundEnabled, notifysettings::kVibrateEnabled})
        s.remove(k);
    s.sync();
}

} // namespace

// Qt Test runs the private slots in the order declared here. That matters for the media module
// test, which expects the module not to have been opened earlier in the process.
class NotificationsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void switchMatrix_data();
    void switchMatrix();
    void soundBurstPlaysOnceAfterLast();
    void defaultSoundLeavesTheMediaEngineUnloaded();
    void trayFlashAndTrayActions();
    void trayMenuQuitsFromItsOwnClick();
    void missingTrayKeepsToastAndSound();
    void toastClickRoutes_data();
    void toastClickRoutes();
    void routerTable_data();
    void routerTable();
    void deferredPopups();
    void badgeDropsEarlyAndRepeatedCalls();
    void freedesktopOnPrivateBus();
    void freedesktopWithoutService();
    void freedesktopOnStoppedBus();
    void settingsPopup();

private:
    // A member, so it outlives each single test while UiBridge holds its address.
    RecordingBridge m_bridge;
};

// Qt Test calls this before each test function, and before each row of a data-driven one, so no
// row sees the log, switches or callbacks of the row before.
void NotificationsTest::init()
{
    g_log.clear();
    clearSwitches();
    UiBridge::set(&m_bridge);
    desktopRootController() = {};
}

// Runs after a failed test too. The callbacks capture locals of the test function by reference, so
// they are dropped here before anything can call them again.
void NotificationsTest::cleanup()
{
    UiBridge::set(nullptr);
    desktopRootController() = {};
    // Takes off the uid pinned by the router and bus tests, which would otherwise decide the
    // conversation ids in later ones.
    sessionuid::pinForTests(std::nullopt);
    NotificationService::setInstance(nullptr);
    TaskbarOverlay::setInstance(nullptr);
}

// The first four columns are inputs: three stored switches and the banner argument of notify().
// The last three are the expected results. Values are streamed in column order, so a new column
// needs a value at the same place in each row.
void NotificationsTest::switchMatrix_data()
{
    QTest::addColumn<bool>("notifyOn");
    QTest::addColumn<bool>("bannerOn");
    QTest::addColumn<bool>("soundOn");
    QTest::addColumn<bool>("banner");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<bool>("toast");
    QTest::addColumn<bool>("sound");
    QTest::newRow("all on") << true << true << true << true << true << true << true;
    QTest::newRow("master off: nothing") << false << true << true << true << false << false << false;
    QTest::newRow("banner off: flash and sound") << true << false << true << true << true << false << true;
    QTest::newRow("sound off: flash and toast") << true << true << false << true << true << true << false;
    // The banner argument is false while the stored switches are on: the toast alone is dropped,
    // and flash and sound stay.
    QTest::newRow("caller suppresses toast") << true << true << true << false << true << false << true;
}

void NotificationsTest::switchMatrix()
{
    QFETCH(bool, notifyOn);
    QFETCH(bool, bannerOn);
    QFETCH(bool, soundOn);
    QFETCH(bool, banner);
    QFETCH(bool, flash);
    QFETCH(bool, toast);
    QFETCH(bool, sound);
    notifysettings::write(notifysettings::kNotifyEnabled, notifyOn);
    notifysettings::write(notifysettings::kBannerEnabled, bannerOn);
    notifysettings::write(notifysettings::kSoundEnabled, soundOn);
    Rig rig;
    rig.service->notify(QStringLiteral("alice"), QStringLiteral("你好"), QStringLiteral("open_chat:7:0"), banner);
    // Compared without waiting: flash and toast must both be in effect when notify() returns. Only
    // the sound is delayed.
    QCOMPARE(rig.service->isFlashing(), flash);
    QCOMPARE(rig.toast.shown.size(), toast ? 1 : 0);
    if (toast) {
        QCOMPARE(rig.toast.shown[0].title, QStringLiteral("alice"));
        QCOMPARE(rig.toast.shown[0].payload, QStringLiteral("open_chat:7:0"));
        // The toast is asked to be silent in the rows with sound off as well as on, since the
        // service plays its own sound and a second one from the desktop would double it.
        QVERIFY(rig.toast.shown[0].silent);
    }
    if (sound) {
        QTRY_COMPARE(rig.plays, 1);
    } else {
        // That nothing plays can only be seen by waiting past the debounce, here with 200 ms to
        // spare.
        QTest::qWait(NotificationService::kSoundDebounceMs + 200);
        QCOMPARE(rig.plays, 0);
    }

    // The foreground sound ignores the switches.
    rig.service->playForegroundSound();
    // The count carries on from above: 1 + 1 where the notice sounded, 0 + 1 where it did not.
    QTRY_COMPARE(rig.plays, sound ? 2 : 1);
}

void NotificationsTest::soundBurstPlaysOnceAfterLast()
{
    Rig rig;
    qint64 last = 0; // when the last notice came in: its call starts the wait
    for (int i = 0; i < 10; ++i) {
        last = rig.clock.elapsed();
        rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), QString(), false);
    }
    // Guards the premise of the test: on a machine so slow that the ten calls spread out, the
    // debounce could rightly run out between two of them.
    QVERIFY(rig.clock.elapsed() < 200);
    QTRY_COMPARE(rig.plays, 1);
    // Measured from the last notice, not the first, which shows that each call restarts the wait.
    // The 5 ms allow for a timer firing slightly early: with the last notice at 12 ms, a play
    // before kSoundDebounceMs + 7 ms fails.
    QVERIFY2(rig.playTimes[0] - last >= NotificationService::kSoundDebounceMs - 5,
             qPrintable(QString::number(rig.playTimes[0] - last)));
    // A second full wait, to catch a play left over from one of the earlier notices.
    QTest::qWait(NotificationService::kSoundDebounceMs + 200);
    QCOMPARE(rig.plays, 1);
}

void NotificationsTest::defaultSoundLeavesTheMediaEngineUnloaded()
{
    // The message sound is played from the resources by the media module, opened at its
    // first play (not at preload) off the UI thread, and playing it (even with no sound
    // device) never loads libmpv.
    auto sound = MessageSound::createDefault();
    sound->preload();
    // Holds only while nothing before it in this process has opened the module. The tests declared
    // earlier use Rig, whose sound is a fake.
    QVERIFY(!mediamodule::isLoaded());
    {
        // With the workers held the module stays closed, however many plays and turns come.
        testsupport::HeldWorkers held;
        // Without this check a failed hold would let the module load at any moment, and the next
        // assertions would depend on timing.
        QVERIFY(held.holding());
        sound->play();
        sound->play();
        // Gives the UI thread several chances to open the module by itself; if it did, the check
        // below would catch it.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(!mediamodule::isLoaded());
    }
    // The workers are free again once held leaves its scope, so the opening can now go through.
    QTRY_VERIFY(mediamodule::isLoaded());
    // The plays asked for while it opened made one.
    const auto counters = mediamodule::get<SoundCounters>();
    QVERIFY(counters);
    // Sums both counters, so the result is the same whether a play was started or skipped, as on a
    // machine without a sound device.
    const auto played = [&counters] { return counters().started + counters().skipped; };
    QTRY_COMPARE(played(), 1);
    sound->play();
    // Once the module is open a further play counts by itself: 1 becomes 2.
    QTRY_COMPARE(played(), 2);
    QVERIFY(!medialib::mpvLoaded());
    // The kernel's list of files mapped into this process, which checks the claim without relying
    // on what medialib reports. It needs Linux's /proc.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("libmpv.so"));
}

void NotificationsTest::trayFlashAndTrayActions()
{
    Rig rig;
    QVERIFY(rig.service->isTrayReady());
    QCOMPARE(rig.tray->tooltip, QStringLiteral("霁讯"));
    QCOMPARE(rig.tray->menu.size(), 3);
    QCOMPARE(rig.tray->menu[0].key, QStringLiteral("show"));
    QCOMPARE(rig.tray->menu[0].label, QStringLiteral("打开主界面"));
    QVERIFY(rig.tray->menu[1].key.isEmpty());
    QCOMPARE(rig.tray->menu[2].key, QStringLiteral("quit"));
    QCOMPARE(rig.tray->menu[2].label, QStringLiteral("退出程序"));
    // Nothing but the icon from setup so far, which fixes the indexes used below.
    QCOMPARE(rig.tray->icons, QStringList{NotificationService::kIcon});

    // A notice flashes: the first change shows the flash icon, then they alternate.
    rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), QString(), true);
    QCOMPARE(rig.tray->icons.size(), 1); // the icon is not touched at the start
    // Three entries are the setup icon, the first change and the change back, so two flash steps
    // must happen within the 3 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(rig.tray->icons.size() >= 3, 3000);
    QCOMPARE(rig.tray->icons[1], NotificationService::kFlashIcon);
    QCOMPARE(rig.tray->icons[2], NotificationService::kIcon);

    // A click on the icon brings the window and stops on the normal icon.
    rig.tray->press();
    QVERIFY(!rig.service->isFlashing());
    // The flash may have been in either phase when the click came, so the last icon set is what
    // counts, not how many there were.
    QCOMPARE(rig.tray->icons.last(), NotificationService::kIcon);
    // Compares the whole log, so a second request for the window would fail as well.
    QCOMPARE(g_log, QStringList{QStringLiteral("window.show")});

    // markReadAll stops the flash and takes the toasts back.
    rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), QString(), true);
    QVERIFY(rig.service->isFlashing());
    rig.service->markReadAll();
    QVERIFY(!rig.service->isFlashing());
    QCOMPARE(rig.toast.removals, 1);

    // "show" as the click; "quit" removes the icon before the window closes.
    rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), QString(), true);
    // Drops the window.show left by the click above, so the final comparison covers the menu
    // choices alone.
    g_log.clear();
    rig.tray->choose(QStringLiteral("show"));
    QVERIFY(!rig.service->isFlashing());
    // A key the service does not know must leave no trace in the log compared below.
    rig.tray->choose(QStringLiteral("nothing"));
    rig.tray->choose(QStringLiteral("quit"));
    QCOMPARE(g_log, (QStringList{QStringLiteral("window.show"), QStringLiteral("tray.remove"),
                                 QStringLiteral("window.close")}));
}

// The real tray icon and menu (on a desktop said to have a tray), clicked as a user does:
// 退出程序 hides the icon and closes the window, and neither the menu nor the icon is freed
// while Qt still handles the menu's click; both go once the event loop gets to them.
void NotificationsTest::trayMenuQuitsFromItsOwnClick()
{
    // Overrides nothing but availability, so the icon and menu under test are the real ones even
    // where the desktop has no tray.
    struct ShownTray : SystemTrayIcon {
        bool available() const override { return true; }
    };
    // Built by hand because Rig always installs a FakeTray. These locals come before the service,
    // so they are still there when it is destroyed.
    int plays = 0;
    QList<qint64> times;
    QElapsedTimer clock;
    FakeToast toast;
    NotificationService::Backends backends;
    backends.toast = &toast;
    backends.tray = [] { return std::make_unique<ShownTray>(); };
    backends.sound = std::make_unique<FakeSound>(&plays, &times, &clock);
    NotificationService service(std::move(backends));
    QCoro::waitFor(service.init());
    QVERIFY(service.isTrayReady());

    const auto [found, quit] = traymenu::find(QStringLiteral("退出程序"));
    // A QPointer turns null when its object is deleted, which is how the test sees whether and
    // when the menu goes.
    QPointer<QMenu> menu = found;
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("打开主界面"));
    QPointer<QAction> entry = quit;
    const QPoint at = traymenu::open(menu, quit);
    QVERIFY(!at.isNull());
    QTest::mousePress(menu->windowHandle(), Qt::LeftButton, {}, at);
    // The release as the window hands it to the menu, without running the event loop after:
    // whatever the menu's own click deletes is gone by the time it returns.
    QMouseEvent release(QEvent::MouseButtonRelease, at, menu->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    // sendEvent delivers directly and returns without processing deferred deletions. A plain
    // delete in the click's handler would therefore leave the pointers null here, while
    // deleteLater leaves them set until the loop runs.
    QApplication::sendEvent(menu, &release);
    QVERIFY2(menu && entry, "freed while the menu handled its own click");
    QCOMPARE(g_log, QStringList{QStringLiteral("window.close")});
    // The service gives the tray up at once; only the freeing of the menu is put off.
    QVERIFY(!service.isTrayReady());
    QTRY_VERIFY(!menu);
}

void NotificationsTest::missingTrayKeepsToastAndSound()
{
    // Has to exist before the rig, because the failure is logged while init() runs in the rig's
    // constructor.
    testsupport::LogCapture log;
    Rig rig(false);
    QVERIFY(!rig.service->isTrayReady());
    QVERIFY(log.contains(QStringLiteral("[Tray] ❌ 托盘初始化失败: 没有托盘")));
    rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("open_new_friend"), true);
    // With no icon to alternate there is nothing to flash, and the service must not claim that it
    // is flashing.
    QVERIFY(!rig.service->isFlashing());
    QCOMPARE(rig.toast.shown.size(), 1);
    QTRY_COMPARE(rig.plays, 1);
}

// handled says whether the click brings the window and ends the flash; chats is how many times a
// chat is opened.
void NotificationsTest::toastClickRoutes_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("chats");
    QTest::newRow("chat") << "open_chat:42:1" << true << 1;
    QTest::newRow("call: window only") << "open_call:c-17" << true << 0;
    QTest::newRow("empty payload: nothing") << "" << false << 0;
}

void NotificationsTest::toastClickRoutes()
{
    QFETCH(QString, payload);
    QFETCH(bool, handled);
    QFETCH(int, chats);
    OpenedChat opened;
    // The new record is built before it is assigned, so opened.calls + 1 still reads the old
    // count: a second call would leave 2.
    desktopRootController().onOpenChat = [&](qint64 c, qint64 t, bool g) { opened = {c, t, g, opened.calls + 1}; };
    Rig rig;
    rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), payload, true);
    QVERIFY(rig.service->isFlashing());
    rig.toast.click(payload);
    QCOMPARE(g_log, handled ? QStringList{QStringLiteral("window.show")} : QStringList{});
    // A click without a payload leaves the flash running, since the user has not been taken
    // anywhere.
    QCOMPARE(rig.service->isFlashing(), !handled);
    QCOMPARE(opened.calls, chats);
}

// The expected ids assume uid 7, which routerTable pins. A private conversation is the smaller uid
// times 100000000 plus the larger one: 7 and 42 give 700000042. A group uses its own id for both
// conversation and target.
void NotificationsTest::routerTable_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("calls");
    QTest::addColumn<qint64>("conv");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<bool>("group");
    QTest::newRow("private chat") << "open_chat:42:0" << 1 << qint64(700000042) << qint64(42) << false;
    // Here the other uid is the smaller one and goes in front: 3 * 100000000 + 7 = 300000007. Both
    // sides of a chat thus reach the same id.
    QTest::newRow("private, own uid larger") << "open_chat:3:0" << 1 << qint64(300000007) << qint64(3) << false;
    QTest::newRow("group chat") << "open_chat:42:1" << 1 << qint64(42) << qint64(42) << true;
    // Too large for 32 bits, so a parse or a cast to int anywhere on the way would change the
    // value.
    QTest::newRow("64-bit group id") << "open_chat:9000000000123:1" << 1 << qint64(9000000000123) << qint64(9000000000123) << true;
    QTest::newRow("kind other than 1 is private") << "open_chat:42:x" << 1 << qint64(700000042) << qint64(42) << false;
    // From here on no call is expected, so the zeros after the count are only fillers that
    // routerTable does not compare.
    QTest::newRow("non-numeric id") << "open_chat:abc:1" << 0 << qint64(0) << qint64(0) << false;
    QTest::newRow("too few parts") << "open_chat:42" << 0 << qint64(0) << qint64(0) << false;
    QTest::newRow("call") << "open_call:123" << 0 << qint64(0) << qint64(0) << false;
    QTest::newRow("unknown") << "open_moment:1:1" << 0 << qint64(0) << qint64(0) << false;
    QTest::newRow("empty") << "" << 0 << qint64(0) << qint64(0) << false;
}

void NotificationsTest::routerTable()
{
    QFETCH(QString, payload);
    QFETCH(int, calls);
    sessionuid::pinForTests(7);
    OpenedChat opened;
    desktopRootController().onOpenChat = [&](qint64 c, qint64 t, bool g) { opened = {c, t, g, opened.calls + 1}; };
    PcNotificationRouter::handle(payload);
    // Compared without running the event loop: opening a chat happens inside handle(), unlike the
    // popups in deferredPopups.
    QCOMPARE(opened.calls, calls);
    if (calls) {
        QTEST(opened.conv, "conv");
        QTEST(opened.target, "target");
        QTEST(opened.group, "group");
    }
    // Without a root page nothing happens, and nothing breaks.
    desktopRootController() = {};
    PcNotificationRouter::handle(payload);
    // Lets anything that handle() may have put off run now, while the callbacks are still empty.
    QCoreApplication::processEvents();
}

void NotificationsTest::deferredPopups()
{
    int friends = 0, notices = 0;
    desktopRootController().onOpenNewFriend = [&] { ++friends; };
    desktopRootController().onOpenSystemNotify = [&] { ++notices; };
    PcNotificationRouter::handle(QStringLiteral("open_new_friend"));
    PcNotificationRouter::handle(QStringLiteral("open_system_notify"));
    QCOMPARE(friends + notices, 0); // after the next frame, not at once
    QTRY_COMPARE(friends, 1);
    // No further waiting: both were requested in the same turn, so the second must have come by
    // the time the first is seen.
    QCOMPARE(notices, 1);
    // Ties the writing side to the reading side: these strings have the form that routerTable
    // feeds to the router.
    QCOMPARE(PcNotificationRouter::openChatPayload(42, false), QStringLiteral("open_chat:42:0"));
    QCOMPARE(PcNotificationRouter::openChatPayload(3001, true), QStringLiteral("open_chat:3001:1"));
}

void NotificationsTest::badgeDropsEarlyAndRepeatedCalls()
{
    using Mark = TaskbarOverlay::Mark;
    FakeOverlay overlay;
    TaskbarOverlay::setInstance(&overlay);
    BadgeService badge;
    auto early = badge.setMode(BadgeColorMode::Red);
    QCoro::waitFor(early);
    // A mode set before init() is dropped, not kept for later.
    QVERIFY(overlay.marks.isEmpty());
    auto ready = badge.init();
    QCoro::waitFor(ready);
    // Six calls leave three marks. The first None equals the starting mode, and the second Red and
    // second Grey repeat the one before. Had the early Red been remembered, that first None would
    // have been drawn too.
    for (auto mode : {BadgeColorMode::None, BadgeColorMode::Red, BadgeColorMode::Red, BadgeColorMode::Grey,
                      BadgeColorMode::Grey, BadgeColorMode::None}) {
        auto t = badge.setMode(mode);
        QCoro::waitFor(t);
    }
    QCOMPARE(overlay.marks, (QList<Mark>{Mark::Red, Mark::Grey, Mark::None}));
    QCOMPARE(badge.mode(), BadgeColorMode::None);

    // The platform overlay marks the window icon and takes the mark off again.
    TaskbarOverlay::setInstance(nullptr);
    QPixmap plain(32, 32);
    plain.fill(Qt::blue);
    QGuiApplication::setWindowIcon(QIcon(plain));
    TaskbarOverlay::instance().setOverlay(Mark::Red);
    const QImage red = QGuiApplication::windowIcon().pixmap(32, 32).toImage();
    // Pixel (26, 5) lies in the upper right of the 32 by 32 icon, where the mark is drawn. Pixel
    // (4, 28), lower left, must keep the icon's own blue.
    QCOMPARE(QColor(red.pixel(26, 5)), QColor(0xFF3B30));
    QCOMPARE(QColor(red.pixel(4, 28)), QColor(Qt::blue));
    TaskbarOverlay::instance().setOverlay(Mark::Grey);
    QCOMPARE(QColor(QGuiApplication::windowIcon().pixmap(32, 32).toImage().pixel(26, 5)), QColor(0x9E9E9E));
    TaskbarOverlay::instance().setOverlay(Mark::None);
    // Blue again at the mark's place means that the icon from before the first mark came back, not
    // one with a mark painted over.
    QCOMPARE(QColor(QGuiApplication::windowIcon().pixmap(32, 32).toImage().pixel(26, 5)), QColor(Qt::blue));
}

void NotificationsTest::freedesktopOnPrivateBus()
{
    testsupport::PrivateBus bus;
    if (bus.missing())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(bus.start());
    {
        // Two ends of one private bus: the notifier under test works on client, and signals in the
        // daemon's name are sent on server.
        QDBusConnection &server = bus.server, &client = bus.client;

        // No notification daemon yet: the call fails quietly, said once in the log.
        {
            testsupport::LogCapture log;
            FreedesktopToastNotifier lonely(client);
            QVERIFY(!lonely.available());
            lonely.show(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("open_new_friend"), true);
            lonely.show(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("open_new_friend"), true);
            QTRY_COMPARE(log.lines().filter(QStringLiteral("[Notify] ❌ 通知显示失败")).size(), 1);
            // Both calls fail asynchronously, so a second error line could still be on its way
            // when the first is seen.
            QTest::qWait(100);
            QCOMPARE(log.lines().filter(QStringLiteral("[Notify] ❌")).size(), 1);
            // A toast counts as open only once a daemon has accepted it; the failed ones must
            // leave nothing behind.
            QCOMPARE(lonely.openCount(), 0);
        }
        FakeNotifications fake;
        QVERIFY(serve(bus, &fake));

        FreedesktopToastNotifier notifier(client);
        QTRY_VERIFY(notifier.available()); // the bus is asked without waiting
        // Makes the conversation id of chat 42 predictable: 700000042, as in the router table.
        sessionuid::pinForTests(7);
        OpenedChat opened;
        desktopRootController().onOpenChat = [&](qint64 c, qint64 t, bool g) { opened = {c, t, g, opened.calls + 1}; };
        // The real notifier replaces the rig's fake toast. It is declared before the rig and so
        // outlives the service that points to it.
        Rig rig(true, &notifier);
        QTest::qWait(50); // capabilities answer
        rig.service->notify(QStringLiteral("bob"), QStringLiteral("a<b> & c"), QStringLiteral("open_chat:42:0"), true);
        // Waits for the daemon's reply, not merely for the call: the notifier needs the returned
        // id to match clicks and to close the toast.
        QTRY_COMPARE(notifier.openCount(), 1);
        QCOMPARE(fake.calls.size(), 1);
        const auto &call = fake.calls[0];
        QCOMPARE(call.app, QStringLiteral("霁讯"));
        // In the notification protocol 0 asks for a new toast instead of replacing an earlier one.
        QCOMPARE(call.replaces, 0u);
        // Each text in its own first-strong isolate: an override in it reaches no further.
        QCOMPARE(call.summary, QStringLiteral("\u2068bob\u2069"));
        // The body is read as markup by a daemon that announces it, so <, > and & are escaped to
        // appear as typed.
        QCOMPARE(call.body, QStringLiteral("\u2068a&lt;b&gt; &amp; c\u2069"));
        // The list alternates key and label. The key "default" is the one a daemon reports for a
        // click on the toast itself.
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开")}));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.zendal.im"));
        QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        // In the protocol -1 leaves the time on screen to the daemon.
        QCOMPARE(call.timeout, -1);

        // Another application's toast, or another action, is not ours to route.
        auto signal = [&](uint id, const QString &action) {
            QDBusMessage m = QDBusMessage::createSignal(QString::fromLatin1(FreedesktopToastNotifier::kPath),
                                                        QString::fromLatin1(FreedesktopToastNotifier::kInterface),
                                                        QStringLiteral("ActionInvoked"));
            m << id << action;
            QVERIFY(server.send(m));
        };
        // Nor is a click that another peer on the bus claims for our toast.
        {
            // A connection of its own has its own unique bus name, so sender is what sets the
            // forged signal apart.
            QDBusConnection forger = QDBusConnection::connectToBus(bus.address, QStringLiteral("forger"));
            QDBusMessage m = QDBusMessage::createSignal(QString::fromLatin1(FreedesktopToastNotifier::kPath),
                                                        QString::fromLatin1(FreedesktopToastNotifier::kInterface),
                                                        QStringLiteral("ActionInvoked"));
            // Id and action are exactly those of the toast on screen; a notifier that checked only
            // these two would route the click.
            m << 101u << QStringLiteral("default");
            QVERIFY(forger.send(m));
            // A call that waits for its reply. When it returns, the bus has already taken the
            // forged signal, so that signal goes ahead of the genuine ones sent below.
            QVERIFY(forger.interface()->isServiceRegistered(QStringLiteral("forger-barrier")).isValid());
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
        signal(7, QStringLiteral("default"));
        signal(101, QStringLiteral("reply"));
        // The genuine click is sent last. The bus keeps the order of messages from one sender, so
        // once it has arrived the two before it have been dealt with, and a count of 1 proves they
        // were ignored.
        signal(101, QStringLiteral("default"));
        QTRY_COMPARE(opened.calls, 1);
        QCOMPARE(opened.conv, qint64(700000042));
        QCOMPARE(opened.target, qint64(42));
        QVERIFY(!opened.group);
        QCOMPARE(g_log, QStringList{QStringLiteral("window.show")});

        // markReadAll takes back what is still shown, and toasts already on their way.
        rig.service->notify(QStringLiteral("bob"), QStringLiteral("2"), QStringLiteral("open_chat:42:0"), true);
        // Two, because toast 101 still counts as open after its click: the fake never reports it
        // closed.
        QTRY_COMPARE(notifier.openCount(), 2);
        rig.service->notify(QStringLiteral("bob"), QStringLiteral("3"), QStringLiteral("open_chat:42:0"), true);
        // Called before the event loop runs again, so the third toast has no known id yet. The
        // notifier has to remember the request and close 103 once the reply brings the id.
        rig.service->markReadAll();
        QTRY_COMPARE(fake.closed.size(), 3);
        // The order in which the close calls arrive is not part of the rule, so the ids are sorted
        // before comparing.
        std::sort(fake.closed.begin(), fake.closed.end());
        QCOMPARE(fake.closed, (QList<uint>{101, 102, 103}));
        QCOMPARE(notifier.openCount(), 0);
        QCOMPARE(opened.calls, 1);
        // Ends the service while the notifier it points to still exists, and before the name
        // leaves the bus.
        rig.service.reset();
        server.unregisterService(QString::fromLatin1(FreedesktopToastNotifier::kService));
    }
}

void NotificationsTest::freedesktopWithoutService()
{
    // No bus at all: nothing is shown, the sound still plays.
    testsupport::LogCapture log;
    // Qt returns an unconnected QDBusConnection for a name that was never opened, which stands for
    // a session without a bus.
    FreedesktopToastNotifier notifier(QDBusConnection(QStringLiteral("no-such-bus")));
    QVERIFY(!notifier.available());
    Rig rig(true, &notifier);
    rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("open_new_friend"), true);
    rig.service->notify(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("open_new_friend"), true);
    // Two notices, one sound: they fall within one debounce, and the missing toast layer does not
    // hold the sound back.
    QTRY_COMPARE(rig.plays, 1);
    QCOMPARE(notifier.openCount(), 0);
    // One error line for both attempts, so a desktop without a bus does not fill the log.
    QCOMPARE(log.lines().filter(QStringLiteral("[Notify] ❌")).size(), 1);
}

// The bus stops answering while the program runs (a hung session daemon): whatever the
// notices do meanwhile, no turn of the UI thread waits for it, and once the bus answers
// again the toast asked for meanwhile is shown.
void NotificationsTest::freedesktopOnStoppedBus()
{
    testsupport::PrivateBus bus;
    if (bus.missing())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(bus.start());
    FakeNotifications fake;
    QVERIFY(serve(bus, &fake));
    {
        // Stopped only after the fake is registered, so that once the bus resumes the daemon is
        // there. The notifier below is created against the silent bus, which puts its start-up
        // queries to the test too.
        bus.setStopped(true);
        // Begins before the notifier is created, so the turns it measures include the start of
        // notifier and service.
        testsupport::TurnProbe probe;
        auto notifier = std::make_unique<FreedesktopToastNotifier>(bus.client);
        Rig rig(true, notifier.get());
        QVERIFY(!notifier->available()); // not known yet
        rig.service->notify(QStringLiteral("bob"), QStringLiteral("hi"), QStringLiteral("open_chat:42:0"), true);
        // Falls between the two notices: the first is withdrawn before it could be shown, and the
        // second must not be withdrawn with it.
        rig.service->markReadAll();
        rig.service->notify(QStringLiteral("bob"), QStringLiteral("again"), QStringLiteral("open_chat:42:0"), true);
        QTest::qWait(300); // the event loop turns while the bus is silent
        // Two limits: this one on the length of a whole turn, the next on the time a turn spends
        // blocked.
        QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("a turn of %1 ms").arg(probe.longestMs())));
        QVERIFY2(probe.longestBlockedMs() <= testsupport::kNoOutsideWaitMs,
                 qPrintable(QStringLiteral("a turn blocked %1 ms").arg(probe.longestBlockedMs())));

        bus.setStopped(false);
        QTRY_VERIFY_WITH_TIMEOUT(notifier->available(), 10000);
        // One open toast out of two requests: the withdrawn one must not count, whatever became of
        // it on the bus.
        QTRY_COMPARE_WITH_TIMEOUT(notifier->openCount(), 1, 10000);
        // Looks at the last call only, so it does not matter whether the withdrawn "hi" reached
        // the daemon as well.
        QCOMPARE(fake.calls.last().body, QStringLiteral("\u2068again\u2069"));
        // The service holds a plain pointer to the notifier, so it has to go first; both go before
        // the bus.
        rig.service.reset();
        notifier.reset();
    }
}

void NotificationsTest::settingsPopup()
{
    // Overrides markReadAll() with a counter, so the test can see the popup clear the notices
    // without any toast or tray backend.
    class RecordingService : public NotificationService
    {
    public:
        int cleared = 0;
        void markReadAll() override { ++cleared; }
    } service;
    NotificationService::setInstance(&service);

    auto *nav = new AppNavigator;
    nav->push(new QWidget);
    nav->resize(980, 720);
    nav->show();
    // The coroutine runs up to its first wait within this call, so the popup can be looked up at
    // once. The task stays open until the popup is finished.
    auto task = DesktopNotifySettings::open(nav->root());
    auto *popup = nav->findChild<DesktopPopup *>();
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->titleLabel()->text(), QStringLiteral("通知设置"));
    // 0.46 * 980 = 450.8, so the minimum of 520 applies. The window size set above is part of this
    // check.
    QCOMPARE(popup->card()->width(), 520); // 0.46 of 980 is under the minimum
    auto *body = qobject_cast<DesktopNotifySettingsBody *>(popup->body());
    QVERIFY(body);
    auto *master = body->masterTile()->toggle();
    auto *banner = body->bannerTile()->toggle();
    auto *sound = body->soundTile()->toggle();
    // Each switch drawn where it stands, on, off or faded, once it has settled.
    const auto drawn = [&](const QString &step) {
        for (const ToggleSwitch *s : {master, banner, sound}) {
            // The knob slides to its end, and switchDrawn samples the far side of the track, which
            // is only clear of the knob once it rests there.
            QTRY_COMPARE(s->knobPosition(), s->value() ? 1.0 : 0.0);
            QString why;
            // Waited for, then checked: a timed-out QTRY_VERIFY2 drops the message.
            QVERIFY2(QTest::qWaitFor([&] { return switchDrawn(nav, s, &why); }, 5000),
                     qPrintable(step + QStringLiteral(": ") + why));
        }
    };
    // A first start shows everything on.
    QVERIFY(master->value() && banner->value() && sound->value());
    drawn(QStringLiteral("first opening"));

    QTest::mouseClick(sound, Qt::LeftButton);
    QVERIFY(!sound->value());
    // Reads the raw stored value, not notifysettings::read, so a default cannot stand in for a
    // write that did not happen.
    QCOMPARE(QSettings().value(notifysettings::kSoundEnabled).toBool(), false);
    QTest::mouseClick(sound, Qt::LeftButton);
    QVERIFY(notifysettings::read(notifysettings::kSoundEnabled));

    // Master off: all three off and stored, notices cleared.
    QTest::mouseClick(master, Qt::LeftButton);
    QVERIFY(!master->value() && !banner->value() && !sound->value());
    for (const QString &k : {notifysettings::kNotifyEnabled, notifysettings::kBannerEnabled, notifysettings::kSoundEnabled})
        QCOMPARE(QSettings().value(k).toBool(), false);
    // Exactly one: switching the sound off and on earlier must not have cleared any notices.
    QCOMPARE(service.cleared, 1);
    QVERIFY(!body->bannerTile()->isActive());
    // The master itself stays undimmed, as it is the one switch that can still be used.
    QVERIFY(banner->isDimmed() && sound->isDimmed() && !master->isDimmed());
    drawn(QStringLiteral("all off"));

    // The others ignore taps while the master is off.
    QTest::mouseClick(banner, Qt::LeftButton);
    // The taps are real mouse events on faded switches: neither the value shown nor the stored one
    // may change.
    QTest::mouseClick(sound, Qt::LeftButton);
    QVERIFY(!banner->value() && !sound->value());
    QCOMPARE(notifysettings::read(notifysettings::kBannerEnabled), false);

    // Master on again leaves them off; each comes back on its own.
    QTest::mouseClick(master, Qt::LeftButton);
    QVERIFY(master->value() && !banner->value() && !sound->value());
    QVERIFY(notifysettings::read(notifysettings::kNotifyEnabled));
    drawn(QStringLiteral("master on again"));
    QTest::mouseClick(banner, Qt::LeftButton);
    QVERIFY(banner->value());
    drawn(QStringLiteral("banner on again"));
    QVERIFY(notifysettings::read(notifysettings::kBannerEnabled));
    // Turning the banner on must not bring the sound back with it.
    QCOMPARE(notifysettings::read(notifysettings::kSoundEnabled), false);

    // A new popup reads what was stored.
    popup->finish(QVariant());
    // Lets the coroutine behind open() finish while the window still exists; the window is deleted
    // further down.
    QCoro::waitFor(task);
    // Built without a popup or window, so its switches can only come from the stored settings:
    // master and banner on, sound off, as the steps above left them.
    DesktopNotifySettingsBody again;
    QVERIFY(again.masterTile()->toggle()->value());
    QVERIFY(again.bannerTile()->toggle()->value());
    QVERIFY(!again.soundTile()->toggle()->value());
    // The window was created without a parent, so nothing else deletes it.
    delete nav;
}

// Supplies main(). The moc include after it is needed because classes with Q_OBJECT are defined in
// this source file rather than in a header.
JIXUN_TEST_MAIN(NotificationsTest)
#include "notifications_test.moc"
