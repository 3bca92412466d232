// The mobile interface's entry and tab shell: the first page, the sign-in page as the only
// page after a sign-out, the tab bar's taps and badges, the discover tab, the placeholders.
#include "mobile_fixture.h"

#include "app/im_app.h"
#include "app/main_window.h"
#include "core/app/app_profile.h"
#include "features/auth/login_page.h"
#include "features/chat/avatar_picker_page.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_page_controller.h"
#include "features/discover/discover_page.h"
#include "features/discover/scan_qr_code_page.h"
#include "features/moments/my_moments_page.h"
#include "features/root/root_tab_bar.h"
#include "features/root/root_tab_page.h"
#include "widgets/pressable.h"

#include "core/store/friend_store.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QScreen>
#include <QSettings>
#include <QTimer>

using namespace mobiletest;

namespace {

QCoro::Task<void> step(QStringList *log, QString name)
{
    log->append(name + QStringLiteral(" start"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    log->append(name + QStringLiteral(" end"));
    // Logged when the turn this step ends in is over: the next step must start after it. A
    // zero timer, as the preload's own wait for the next turn is: timers due together fire in
    // the order they were started, whereas a posted event may come after a timer due at once
    // (it did on a slow run).
    auto *over = new QTimer(QCoreApplication::instance());
    over->setSingleShot(true);
    QObject::connect(over, &QTimer::timeout, over, [log, over] {
        log->append(QStringLiteral("turn over"));
        over->deleteLater();
    });
    over->start(0);
}

} // namespace

class MobileShellTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The whole program runs as the mobile interface.
        AppProfile::select(AppProfile::Ui::Mobile);
        start();
    }
    void init()
    {
        m_preload.clear();
        StorePreload p;
        p.friends = [this] { return step(&m_preload, QStringLiteral("friends")); };
        p.groups = [this] { return step(&m_preload, QStringLiteral("groups")); };
        p.chats = [this] { return step(&m_preload, QStringLiteral("chats")); };
        RootTabPage::setPreloadForTests(p);
    }
    void cleanupTestCase()
    {
        RootTabPage::setPreloadForTests(std::nullopt);
        finish();
    }

    // Own preferences and keychain entry; the server keys come from the desktop's file.
    void ownSettings()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("jixun-mobile"));
        QSettings desktop(QCoreApplication::organizationName(), QStringLiteral("jixun"));
        desktop.setValue(QStringLiteral("server/baseUrl"), QStringLiteral("http://127.0.0.1:4321"));
        desktop.sync();
        QVERIFY(!QSettings().contains(QStringLiteral("server/baseUrl")));
        QCOMPARE(AppProfile::sharedConfig()->value(QStringLiteral("server/baseUrl")).toString(),
                 QStringLiteral("http://127.0.0.1:4321"));
        QVERIFY(AppProfile::instanceName().endsWith(QLatin1String("_mobile")));
        desktop.remove(QStringLiteral("server"));
    }

    // The first page, and every way out of a session ending on the sign-in page alone.
    void entry()
    {
        MainWindow window;
        window.useMobileFrame();
        // A phone's size, or what a smaller screen offers; it stays so when stretched.
        QCOMPARE(MainWindow::phoneSize(QSize(1600, 1000)), QSize(390, 844));
        QCOMPARE(MainWindow::phoneSize(QSize(800, 600)), QSize(390, 600));
        QCOMPARE(MainWindow::phoneSize(QSize(360, 640)), QSize(360, 640));
        const QSize phone = MainWindow::phoneSize(window.screen()->availableGeometry().size());
        QCOMPARE(window.size(), phone);
        window.resize(800, 600);
        QCOMPARE(window.size(), phone);
        QVERIFY(!(window.windowFlags() & Qt::FramelessWindowHint));
        IMApp app(&window, true);
        app.mount();
        AppNavigator *nav = window.navigator();
        QVERIFY(qobject_cast<RootTabPage *>(nav->currentPage()));
        QVERIFY(nav->backKeysEnabled());
        nav->push(new QWidget());
        nav->push(new QWidget());
        app.showSignInPage(); // forced sign-out, sign-out, account deletion
        QCOMPARE(nav->depth(), 1);
        QVERIFY(qobject_cast<LoginPage *>(nav->currentPage()));

        IMApp signedOut(&window, false);
        signedOut.mount();
        QVERIFY(qobject_cast<LoginPage *>(nav->currentPage()));
        QCOMPARE(nav->depth(), 1);
    }

    void preloadOrder()
    {
        auto *shell = new RootTabPage();
        freshNavigator(shell);
        QVERIFY(m_preload.isEmpty()); // on the next turn, the shell is usable at once
        QTRY_COMPARE(m_preload.size(), 9);
        // Each step in a turn of its own: a step's reply stored and the next one's table reads
        // in one turn held the window with a megabyte in the records.
        QCOMPARE(m_preload, (QStringList{"friends start", "friends end", "turn over", "groups start", "groups end",
                                         "turn over", "chats start", "chats end", "turn over"}));
        for (int i = 0; i < 4; ++i)
            QVERIFY(shell->tabPage(i));
        QCOMPARE(shell->tabPage(0)->objectName(), QStringLiteral("MobileChatListPage"));
        QCOMPARE(shell->tabPage(1)->objectName(), QStringLiteral("MobileContactListPage"));
        QVERIFY(qobject_cast<DiscoverPage *>(shell->tabPage(2)));
        QCOMPARE(shell->tabPage(3)->objectName(), QStringLiteral("ProfilePage"));
    }

    void taps()
    {
        auto *shell = new RootTabPage();
        freshNavigator(shell);
        ChatListPageController fake;
        int asked = 0;
        fake.scrollToFirstUnread = [&asked] { ++asked; };
        ChatListPageController::install(&fake);

        // Only the messages tab is built with the shell; another on its first show.
        QVERIFY(shell->isTabBuilt(0));
        for (int i = 1; i < RootTabBar::kCount; ++i)
            QVERIFY(!shell->isTabBuilt(i));

        // A real click switches the tab; the pages stay the same widgets.
        QWidget *contacts = shell->tabPage(1);
        RootTabBar *bar = shell->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(1).center());
        QCOMPARE(shell->currentIndex(), 1);
        QCOMPARE(bar->current(), 1);
        QCOMPARE(shell->tabPage(1), contacts);

        // 消息 twice quickly while 通讯录 shows: the first switches, the second asks.
        shell->tapTab(0, 10000);
        QCOMPARE(shell->currentIndex(), 0);
        QCOMPARE(asked, 0);
        shell->tapTab(0, 10280);
        QCOMPARE(asked, 1);
        shell->tapTab(0, 10560); // three taps: the second and third ask
        QCOMPARE(asked, 2);
        shell->tapTab(0, 10841); // 281 ms: not a repeat
        QCOMPARE(asked, 2);
        QCOMPARE(shell->currentIndex(), 0);

        // 发现 and 我的: a tap on the shown tab does nothing, quick or not.
        shell->tapTab(2, 20000);
        QCOMPARE(shell->currentIndex(), 2);
        shell->tapTab(2, 20100);
        shell->tapTab(3, 20200);
        shell->tapTab(3, 20300);
        QCOMPARE(shell->currentIndex(), 3);
        QCOMPARE(asked, 2);

        // No list registered: a quick repeat does nothing.
        ChatListPageController::uninstall(&fake);
        shell->tapTab(0, 30000);
        shell->tapTab(0, 30100);
        QCOMPARE(asked, 2);
        QCOMPARE(shell->currentIndex(), 0);
    }

    // The list fills the slot while it exists and empties it when it goes.
    void controllerSlot()
    {
        auto *list = new mobile::ChatListPage();
        QCOMPARE(ChatListPageController::current(), list->controller());
        delete list;
        QVERIFY(!ChatListPageController::current());
    }

    void unreadBadge_data()
    {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QString();
        QTest::newRow("1") << qint64(1) << QStringLiteral("1");
        QTest::newRow("99") << qint64(99) << QStringLiteral("99");
        QTest::newRow("100") << qint64(100) << QStringLiteral("99+");
    }
    void unreadBadge()
    {
        QFETCH(qint64, unread);
        QFETCH(QString, text);
        RootTabBar bar;
        bar.resize(390, RootTabBar::kHeight);
        bar.setUnread(unread);
        QCOMPARE(RootTabBar::unreadText(unread), text);
        const QRect badge = bar.unreadBadgeRect();
        QCOMPARE(badge.isEmpty(), text.isEmpty());
        if (!badge.isEmpty()) {
            // 4 px above and 6 px right of the icon's top-right corner, at least 14 x 14.
            const QRect icon = bar.iconRect(0);
            QCOMPARE(badge.top(), icon.top() - 4);
            QCOMPARE(badge.right(), icon.right() + 6);
            QVERIFY(badge.width() >= 14 && badge.height() >= 14);
        }
    }

    // The marks follow the stores: the unread total of ChatStore, the request flag of FriendStore.
    void marksFollowStores()
    {
        auto *shell = new RootTabPage();
        freshNavigator(shell);
        QCOMPARE(shell->tabBar()->requestDot(), false);
        FriendStore::instance().setHasNewRequest(true);
        QVERIFY(shell->tabBar()->requestDot());
        const QRect dot = shell->tabBar()->dotRect();
        QCOMPARE(dot.size(), QSize(10, 10));
        QCOMPARE(dot.top(), shell->tabBar()->iconRect(1).top() - 4);
        QCOMPARE(dot.right(), shell->tabBar()->iconRect(1).right() + 4);
        FriendStore::instance().setHasNewRequest(false);
        QVERIFY(!shell->tabBar()->requestDot());
        QCOMPARE(shell->tabBar()->unread(), ChatStore::instance().totalUnread());
    }

    void momentsBadge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << int(MomentsBadge::Kind::None) << QString();
        QTest::newRow("1") << 1 << int(MomentsBadge::Kind::Dot) << QString();
        QTest::newRow("9") << 9 << int(MomentsBadge::Kind::Dot) << QString();
        QTest::newRow("10") << 10 << int(MomentsBadge::Kind::Pill) << QStringLiteral("10");
        QTest::newRow("99") << 99 << int(MomentsBadge::Kind::Pill) << QStringLiteral("99");
        QTest::newRow("100") << 100 << int(MomentsBadge::Kind::Pill) << QStringLiteral("99+");
    }
    void momentsBadge()
    {
        QFETCH(int, count);
        QFETCH(int, kind);
        QFETCH(QString, text);
        DiscoverPage page;
        WSClient::instance().setMomentsUnread(count);
        QCOMPARE(int(page.momentsBadge().kind), kind);
        QCOMPARE(page.momentsBadge().text, text);
        WSClient::instance().setMomentsUnread(0);
        QCOMPARE(int(page.momentsBadge().kind), int(MomentsBadge::Kind::None));
    }

    // Each row opens its page, twice, closed by the arrow and by Esc.
    void discoverRows()
    {
        auto *shell = new RootTabPage();
        freshNavigator(shell);
        QTest::mouseClick(shell->tabBar(), Qt::LeftButton, {}, shell->tabBar()->itemRect(2).center());
        auto *discover = qobject_cast<DiscoverPage *>(shell->tabPage(2));
        QVERIFY(discover->isVisible());
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(discover->momentsRow(), Qt::LeftButton);
            QCOMPARE(m_nav->currentPage()->objectName(), QStringLiteral("MomentsPage"));
            m_nav->currentPage()->findChild<QAbstractButton *>(QStringLiteral("appBarLeading"))->click();
            QCOMPARE(m_nav->currentPage(), shell);
            QTest::mouseClick(discover->scanRow(), Qt::LeftButton);
            QVERIFY(qobject_cast<ScanQRCodePage *>(m_nav->currentPage()));
            QTest::keyClick(m_nav->currentPage(), Qt::Key_Escape);
            QCOMPARE(m_nav->currentPage(), shell);
        }
        QCOMPARE(shell->currentIndex(), 2);
    }

    // Without a photo library the picture picker asks the file dialog: it pops with the
    // chosen file, or, cancelled, with nothing when the user goes back.
    void avatarPicker()
    {
        FakeOpenDialog dialog;
        OpenFileDialog::setInstance(&dialog);
        freshNavigator(new QWidget());
        for (const QString &path : {QStringLiteral("/tmp/a.png"), QString()}) {
            dialog.path = path;
            std::optional<QVariant> result;
            auto run = [](AppNavigator *nav, std::optional<QVariant> *out) -> QCoro::Task<void> {
                *out = co_await nav->pushForResult(new AvatarPickerPage(QStringLiteral("选择头像")));
            };
            run(m_nav, &result);
            QTRY_COMPARE(dialog.asked, path.isEmpty() ? 2 : 1);
            if (path.isEmpty()) // a cancel leaves the page to the back arrow
                m_nav->userBack();
            QTRY_VERIFY(result);
            QCOMPARE(result->toString(), path);
            QCOMPARE(result->isValid(), !path.isEmpty());
            QCOMPARE(dialog.title, QStringLiteral("选择头像"));
            QCOMPARE(m_nav->depth(), 1);
        }
        QCOMPARE(dialog.asked, 2);
        OpenFileDialog::setInstance(nullptr);
    }

    // The system dialog itself answers: accepted, cancelled, or its window gone.
    void realFileDialog()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pic.png"));
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.save(file);
        auto ask = [](QWidget *parent, std::optional<QString> *out) -> QCoro::Task<void> {
            *out = co_await OpenFileDialog::instance().getOpenPath(parent, QStringLiteral("选择"), OpenFileDialog::imageFilter());
        };
        for (const QString &how : {QStringLiteral("accept"), QStringLiteral("reject"), QStringLiteral("parent gone")}) {
            auto *parent = new QWidget();
            parent->show();
            std::optional<QString> got;
            ask(parent, &got);
            QFileDialog *dlg = nullptr;
            QTRY_VERIFY((dlg = parent->findChild<QFileDialog *>()));
            if (how == QLatin1String("accept")) {
                dlg->selectFile(file);
                QMetaObject::invokeMethod(dlg, "accept");
            } else if (how == QLatin1String("reject")) {
                dlg->reject();
            } else {
                delete parent;
                parent = nullptr;
            }
            QTRY_VERIFY(got);
            QCOMPARE(*got, how == QLatin1String("accept") ? file : QString());
            delete parent;
        }
    }

    void myMomentsFromSession()
    {
        signInAsAlice();
        std::unique_ptr<MyMomentsPage> page(MyMomentsPage::mine());
        QCOMPARE(page->uid(), 7);
        signOut();
    }

private:
    QStringList m_preload;
};

JIXUN_TEST_MAIN(MobileShellTest)
#include "mobile_shell_test.moc"
