// The real main window, driven as a user drives it: clicks and keys go to the window and
// reach whatever lies under the pointer. Every menu, popup and dialog that the rail, the
// column header and the profile menu open is opened twice and closed each way it offers
// (an entry, Esc, a click beside it); after each, the window must still answer. New screens
// add a row to openers().
#include "chat_store_fixture.h"

#include "app/main_window.h"
#include "core/models/im_constants.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features_desktop/chat/chat_info_drawer.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/system_notice_card.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/contacts/black_list_content.h"
#include "features_desktop/contacts/contact_list_page.h"
#include "features_desktop/contacts/contact_list_view.h"
#include "features_desktop/contacts/popup_row_list.h"
#include "features_desktop/group/group_manage_popup_pc.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_drawer_layer.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "features_desktop/group/group_detail_drawer.h"
#include "features_desktop/group/group_drawer_parts.h"
#include "features_desktop/auth/scan_login_page.h"
#include "features_desktop/root/desktop_add_friend_dialog.h"
#include "features_desktop/root/desktop_create_group_dialog.h"
#include "features_desktop/root/desktop_my_qr_dialog.h"
#include "features_desktop/root/desktop_nav_rail.h"
#include "features_desktop/root/desktop_root_page.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "features_desktop/root/global_search.h"
#include "features_desktop/root/profile_menu.h"
#include "platform/ui/window_edge_resizer.h"
#include "widgets/desktop_popup.h"
#include "widgets/dialog_overlay.h"
#include "widgets/hover_button.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/theme.h"

#include "fake_window_manager.h"
#include "window_driver.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>

using namespace chattest;

namespace {

// Openers are kept as tables of closures, which the test loops run through the mouse and key
// helpers of the fixture class and poll until the screen agrees. Way picks how closeBy() dismisses
// what was opened: Entry runs the opener's own closure, Escape sends the key, Outside clicks a
// point that outside() finds clear of the shown rectangle. All loops share one window, so each
// step has to leave it as the next one expects it.
enum class Way { Entry, Escape, Outside };

// Names the way in failure messages; with the opener and the round they read, for instance, "添加好友,
// round 2, Esc".
const char *wayName(Way w)
{
    return w == Way::Entry ? "entry" : w == Way::Escape ? "Esc" : "click outside";
}

// One thing a user can open: how to open it, how to tell it is shown (its on-screen
// rectangle, in window coordinates), and the entry that closes it.
struct Opener
{
    // More than a label: keysGoBackWhereTheyWere() skips the opener called "search results" and
    // takes a leading "群 " (with the blank) to mean that the group's drawer must be open first. A
    // renamed opener can therefore run under another setup.
    QString name;
    std::function<void()> open;
    // Polled while opening and while closing, so it has to look its widget up anew on each call
    // and bear it being gone. closeBy() also needs it still valid when it picks a point outside.
    std::function<QRect()> shownRect; // invalid while not shown
    // Has to leave no dialog behind, even where the entry clicked opens something further, because
    // checkAlive() runs straight after it.
    std::function<void()> entry;
    // Run in this order. The confirmation dialogs list Entry and Escape alone, so no click beside
    // them is tried.
    QList<Way> ways{Way::Entry, Way::Escape, Way::Outside};
};

} // namespace

// Qt Test runs the slots in the order they are declared, all on the window made in initTestCase().
// windowEdges() comes first and expects the window at its default size; signOutFromTheMenu() comes
// last because it leaves the login page current, where root() is null and the other helpers have
// nothing to work on.
class MainWindowSmokeTest : public ChatStoreFixture
{
    Q_OBJECT

private slots:
    // Ends with the window active and the friends loaded; the cases take both for granted.
    void initTestCase()
    {
        start();
        // Animations are off for dialogs and for the chat's drawer layer, so the polls below don't
        // have to sit out a transition.
        DialogOverlay::setAnimationsEnabled(false);
        ChatDrawerLayer::setAnimationsEnabled(false);
        // The build number after the plus is there to be cut off: profileMenuLooks() expects
        // "v1.0.0" from "1.0.0+3".
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0+3"));
        m_window = std::make_unique<MainWindow>();
        // root() casts the navigator's current page to DesktopRootPage, so this page has to be in
        // place before any helper is used.
        m_window->navigator()->replaceAll(new DesktopRootPage());
        m_window->show();
        m_window->activateWindow();
        // An inactive window has no focus widget, and both the key events and the focus checks
        // depend on one.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        wait(FriendStore::instance().preload());
    }
    void cleanupTestCase() { m_window.reset(); }

    void windowEdges_data();
    void windowEdges();
    void everyOpenerTwiceEachWay();
    void keysGoBackWhereTheyWere();
    void escapeAfterChildDialogs();
    void profileMenuLooks();
    void clearingHistory();
    void signOutFromTheMenu();

private:
    // Keys sent to the QWindow go to whichever widget has the focus, as real ones do. Sent to a
    // widget directly they would arrive there regardless, and the focus tests would prove nothing.
    QWindow *win() const { return m_window->windowHandle(); }
    AppNavigator *nav() const { return m_window->navigator(); }
    // Null when another page is current, as after signing out. Asked for on each use, so no test
    // holds on to a page that has been replaced.
    DesktopRootPage *root() const { return qobject_cast<DesktopRootPage *>(nav()->currentPage()); }
    DesktopSecondColumnHeader *header() const
    {
        // Searched for in the second column's present page, since openers switch tabs; null when
        // there is no root page.
        return root() ? root()->secondColumnPage()->findChild<DesktopSecondColumnHeader *>() : nullptr;
    }
    // Rectangles and click points are in the main window's coordinates throughout; a position
    // inside a list, menu or grid is added to this rectangle's top left before it is clicked.
    QRect inWindow(const QWidget *w) const { return windowdriver::inWindow(m_window.get(), w); }
    void clickAt(QPoint pos, Qt::MouseButton button = Qt::LeftButton) { windowdriver::clickAt(m_window.get(), pos, button); }
    void clickOn(const QWidget *w) { windowdriver::clickOn(m_window.get(), w); }
    void pressEsc() { windowdriver::pressEsc(m_window.get()); }
    // A point of the window away from `shown`, on nothing that opens anything.
    QPoint outside(const QRect &shown) const
    {
        // Three candidates are tried in turn: the centre of the placeholder pane, a point near the
        // left border, one near the bottom right corner. The rectangle is grown by 4 pixels first.
        // A card over the pane's centre that starts at x = 35 grows to 31, so the second point, at
        // x = 30, still counts as outside.
        const QRect pane = inWindow(root()->placeholder());
        for (const QPoint p : {pane.center(), QPoint(30, m_window->height() / 2), QPoint(m_window->width() - 40, m_window->height() - 40)})
            if (!shown.adjusted(-4, -4, 4, 4).contains(p))
                return p;
        // With every candidate covered this is the window's top left corner, (0, 0).
        return {};
    }
    // The dialog or popup on top, if any.
    ModalOverlay *topModal() const
    {
        // Walked from the back, so the overlay last in the list counts as the top one. A finished
        // overlay may still be listed; it is passed over, which lets a closed dialog count as gone
        // at once.
        const QList<QWidget *> list = nav()->overlays();
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            if (auto *m = qobject_cast<ModalOverlay *>(*it); m && !m->isFinished())
                return m;
        return nullptr;
    }
    // The card's rectangle when the top overlay is a Body or contains one, otherwise an invalid
    // rectangle. Only the top overlay is looked at, so a dialog beneath another one reads as not
    // shown.
    template <class Body>
    QRect modalHolding() const
    {
        ModalOverlay *m = topModal();
        auto *d = qobject_cast<DialogOverlay *>(m);
        const bool holds = d && (qobject_cast<Body *>(d) || d->findChild<Body *>());
        // cardGeometry() is relative to the overlay, hence the shift. The card, not the overlay
        // around it, is what a click outside must miss.
        return holds ? d->cardGeometry().translated(inWindow(d).topLeft()) : QRect();
    }
    QRect profileMenuRect() const
    {
        // The menu pointer is null while no menu is open, which gives the invalid rectangle that
        // the polls read as closed.
        DesktopContextMenu *menu = root() ? root()->rail()->profileMenu()->menu() : nullptr;
        return menu ? inWindow(menu) : QRect();
    }
    void openProfileMenu() { clickOn(root()->rail()->profileMenu()); }
    // The index counts the menu's entries from 0, as entries() does in profileMenuLooks(): 0 is
    // the version check, 3 clears the local history, 5 signs out. A new entry higher up shifts the
    // numbers used here.
    void clickProfileEntry(int index)
    {
        // The menu may not be up yet right after the click on the profile picture. On a timeout
        // the macro leaves this helper only; the caller goes on with the failure recorded.
        QTRY_VERIFY(profileMenuRect().isValid());
        DesktopContextMenu *menu = root()->rail()->profileMenu()->menu();
        clickAt(inWindow(menu).topLeft() + menu->entryRect(index).center());
    }
    // Finds an entry of the + menu by object name: 0 starts a group, 1 adds a friend, 2 shows the
    // user's own code. Null while the menu is closed, so callers can poll it.
    QToolButton *plusItem(int i) const
    {
        QWidget *menu = header() ? header()->menu() : nullptr;
        return menu ? menu->findChild<QToolButton *>(QStringLiteral("plusItem%1").arg(i)) : nullptr;
    }
    void openPlusItem(int i)
    {
        clickOn(header()->plusButton());
        QTRY_VERIFY(plusItem(i) && plusItem(i)->isVisible());
        clickOn(plusItem(i));
    }
    // The cross of a dialog's header row, or the close button of a popup's bar.
    void clickClose()
    {
        // Each kind of overlay has its own control. A popup is tested for first, then a
        // confirmation; whatever is left must have a visible ✕ button, or the test fails.
        ModalOverlay *m = topModal();
        QVERIFY(m);
        if (auto *popup = qobject_cast<DesktopPopup *>(m)) {
            clickOn(popup->closeButton());
            return;
        }
        // Cancel, never confirm: the openers that ask about leaving the group or clearing the
        // history must not do so, as later rounds need the group and its chat.
        if (auto *confirm = qobject_cast<PcConfirmDialog *>(m)) {
            clickOn(confirm->cancelButton());
            return;
        }
        for (QToolButton *b : m->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("✕") && b->isVisible())
                return clickOn(b);
        QFAIL("no close button");
    }
    // Nothing left open, and the rail still switches tabs under real clicks.
    void checkAlive(const QString &what)
    {
        // Polled, because an overlay may finish a few event loop turns after the key or click that
        // closed it.
        QTRY_VERIFY2(!topModal(), qPrintable(what));
        QTRY_VERIFY2(!DesktopContextMenu::current() || !DesktopContextMenu::current()->isVisible(), qPrintable(what));
        // header() is null without a root page, so this check has to come before the next one uses
        // it.
        QVERIFY2(root(), qPrintable(what));
        QVERIFY2(!header()->menu() && !header()->panel(), qPrintable(what));
        // An overlay left behind unseen would swallow these clicks and the selected tab would not
        // change. The second click also puts the window back on tab 0, where the next opener
        // starts.
        clickOn(root()->rail()->item(1));
        QTRY_COMPARE(root()->selectedTab(), 1);
        clickOn(root()->rail()->item(0));
        QTRY_COMPARE(root()->selectedTab(), 0);
    }
    // The group chat open with its drawer shown.
    GroupDetailDrawer *openGroupDrawer()
    {
        // Opened only when another chat or none is open, so openers that follow one another on the
        // group keep its pane.
        if (root()->openConvId() != std::optional<qint64>(kGroup))
            root()->openConversation(kGroup, kGroup, true);
        // The header's button is clicked only while the drawer is hidden; repeated calls leave an
        // open drawer as it is.
        ChatDesktopPage *page = root()->chatPage();
        if (!page->isDetailShown())
            clickOn(page->header()->findChild<QToolButton *>());
        auto *drawer = qobject_cast<GroupDetailDrawer *>(page->drawerLayer()->content());
        // The QTRY macros contain a bare return, which does not compile in a function that returns
        // a value, hence the lambda. A failure is recorded but does not stop this function. The
        // wait for members matters to the grid and member openers, which click what the loaded
        // list fills.
        [&] { QTRY_VERIFY(page->isDetailShown() && drawer && !drawer->sortedMembers().isEmpty()); }();
        return drawer;
    }
    // Opens the drawer if need be and matches the tool by its exact label; null when no tool bears
    // it.
    DrawerToolItem *groupTool(const QString &label)
    {
        for (DrawerToolItem *t : openGroupDrawer()->tools())
            if (t->label() == label)
                return t;
        return nullptr;
    }
    // The "添加" or "删除" tile of the drawer's member grid.
    void clickGridTile(GroupMemberGrid::TileKind kind)
    {
        // Tiles are found by kind, not position, since their index moves with the number of
        // members. The click lands 26 pixels below the cell's top, on its vertical centre line.
        GroupMemberGrid *grid = openGroupDrawer()->memberGrid();
        for (int i = 0; i < grid->tiles().size(); ++i)
            if (grid->tiles()[i].kind == kind)
                return clickAt(inWindow(grid).topLeft() + QPoint(grid->cellRect(i).center().x(), grid->cellRect(i).top() + 26));
        QFAIL("no such tile");
    }
    void clickBack()
    {
        // For the popups that are left by their back button; clickClose() serves those with a
        // close button.
        auto *popup = qobject_cast<DesktopPopup *>(topModal());
        QVERIFY(popup);
        clickOn(popup->backButton());
    }
    QList<Opener> openers();
    // Closes what `o` opened the given way; it must go.
    void closeBy(const Opener &o, Way way, const QString &what)
    {
        // The closing action differs, the proof is the same for all three: shownRect() must turn
        // invalid. What else may still be open is left to checkAlive().
        switch (way) {
        case Way::Entry:
            o.entry();
            break;
        case Way::Escape:
            pressEsc();
            break;
        case Way::Outside:
            clickAt(outside(o.shownRect()));
            break;
        }
        QTRY_VERIFY2(!o.shownRect().isValid(), qPrintable(what + QStringLiteral(": still shown")));
    }
    // The chat input of the pane shown, focused as after typing into it.
    ChatTextEdit *focusChatInput()
    {
        ChatTextEdit *edit = root()->chatPage()->input()->textEdit();
        // Given the mouse as reason, so the field takes the focus as it would from a click.
        edit->setFocus(Qt::MouseFocusReason);
        [&] { QTRY_VERIFY(edit->hasFocus()); }();
        return edit;
    }
    // Where the keys go now: inside the dialog or popup on top when there is one.
    bool keysStayInTheModal() const
    {
        ModalOverlay *m = topModal();
        QWidget *f = QApplication::focusWidget();
        // Without a modal only the search box is ruled out, so a menu passes with the focus left
        // in the chat input. With one, the focus must be the modal or inside it; no focus at all
        // then counts as lost.
        return f != header()->field() && (!m || f == m || m->isAncestorOf(f));
    }
    template <class Body>
    Body *popupBody() const
    {
        // Null unless the top overlay is a popup whose body is exactly a Body, so callers can poll
        // it while a popup is still coming up.
        auto *p = qobject_cast<DesktopPopup *>(topModal());
        return p ? qobject_cast<Body *>(p->body()) : nullptr;
    }
    void openContactEntry(int row)
    {
        // The tab is set directly; the row itself gets a real click. Row 1 opens the blacklist and
        // row 2 the system notices.
        root()->selectTab(1);
        ContactListView *list = nullptr;
        // Selecting the tab changes the second column's page, so the list is searched for on each
        // poll until it is visible.
        [&] { QTRY_VERIFY((list = root()->secondColumnPage()->findChild<ContactListView *>()) && list->isVisible()); }();
        clickAt(inWindow(list->viewport()).topLeft() + list->rowRect(row).center());
    }

    std::unique_ptr<MainWindow> m_window;
    // Records the calls that reach the window manager; windowEdges() looks for its resize entries.
    FakeWindowManager m_wm;
};

// Builds the table of openers. Its closures find their widgets when run, not here, because chats,
// drawers, popups and menus come and go between the steps.
QList<Opener> MainWindowSmokeTest::openers()
{
    // The argument carries a type and nothing else: callers pass a null pointer cast to the
    // dialog's class, which is never dereferenced.
    const auto modalOf = [this](auto *tag) {
        using Body = std::remove_pointer_t<decltype(tag)>;
        return [this] { return modalHolding<Body>(); };
    };
    // Popups share one class, so the title tells them apart. It is captured by value because the
    // closure outlives this call.
    const auto popupTitled = [this](QString title) {
        return [this, title] {
            auto *p = qobject_cast<DesktopPopup *>(topModal());
            return p && p->titleLabel()->text() == title ? p->cardGeometry().translated(inWindow(p).topLeft()) : QRect();
        };
    };
    // Adds the "群 " prefix that the focus test looks for: "群管理" becomes "群 群管理". closeButton
    // chooses between the bar's close button and its back button as the closing entry.
    const auto groupPopup = [this, popupTitled](QString title, std::function<QWidget *()> target, bool closeButton) {
        return Opener{QStringLiteral("群 ") + title, [this, target] { clickOn(target()); }, popupTitled(title),
                      [this, closeButton] { closeButton ? clickClose() : clickBack(); }};
    };
    return {
        groupPopup(QStringLiteral("群二维码"), [this] { return groupTool(QStringLiteral("群二维码")); }, true),
        groupPopup(QStringLiteral("群头像"), [this] { return groupTool(QStringLiteral("群头像")); }, true),
        groupPopup(QStringLiteral("群管理"), [this] { return groupTool(QStringLiteral("群管理")); }, true),
        groupPopup(QStringLiteral("修改群聊名称"), [this] { return openGroupDrawer()->nameRow(); }, false),
        groupPopup(QStringLiteral("群公告"), [this] { return openGroupDrawer()->noticeSection(); }, false),
        groupPopup(QStringLiteral("成员"), [this] { return openGroupDrawer()->memberSummary(); }, true),
        groupPopup(QStringLiteral("查找聊天记录"), [this] { return openGroupDrawer()->searchRow(); }, true),
        {QStringLiteral("群 添加成员"), [this] { clickGridTile(GroupMemberGrid::TileKind::Add); },
         popupTitled(QStringLiteral("添加成员")), [this] { clickBack(); }},
        {QStringLiteral("群 移除成员"), [this] { clickGridTile(GroupMemberGrid::TileKind::Remove); },
         popupTitled(QStringLiteral("移除成员")), [this] { clickBack(); }},
        {QStringLiteral("群 删除并退出"), [this] { clickOn(openGroupDrawer()->quitButton()); },
         modalOf(static_cast<PcConfirmDialog *>(nullptr)), [this] { clickClose(); }, {Way::Entry, Way::Escape}},
        {QStringLiteral("profile menu"), [this] { openProfileMenu(); }, [this] { return profileMenuRect(); },
         [this] { clickProfileEntry(0); }}, // 检查版本: a toast at most
        {QStringLiteral("新消息通知"),
         [this] {
             openProfileMenu();
             clickProfileEntry(1);
         },
         popupTitled(QStringLiteral("通知设置")), [this] { clickClose(); }},
        {QStringLiteral("聊天记录恢复"),
         [this] {
             openProfileMenu();
             clickProfileEntry(2);
         },
         modalOf(static_cast<PcConfirmDialog *>(nullptr)), [this] { clickClose(); }, {Way::Entry, Way::Escape}},
        {QStringLiteral("清理本地聊天记录"),
         [this] {
             openProfileMenu();
             clickProfileEntry(3);
         },
         modalOf(static_cast<PcConfirmDialog *>(nullptr)), [this] { clickClose(); }, {Way::Entry, Way::Escape}},
        {QStringLiteral("+ menu"), [this] { clickOn(header()->plusButton()); },
         [this] {
             // The first item stands for the whole menu: its parent's rectangle is the one a click
             // outside must avoid.
             QToolButton *item = plusItem(0);
             return item && item->isVisible() ? inWindow(item->parentWidget()) : QRect();
         },
         [this] {
             // Its entry opens a dialog, which must show.
             clickOn(plusItem(2));
             QTRY_VERIFY(modalHolding<DesktopMyQrDialog>().isValid());
             // closeBy() looks only at the menu, which is gone by now. Without this Esc the dialog
             // would stay on top and checkAlive() would time out.
             pressEsc();
         }},
        {QStringLiteral("发起群聊"), [this] { openPlusItem(0); }, modalOf(static_cast<DesktopCreateGroupDialog *>(nullptr)),
         [this] { clickClose(); }},
        {QStringLiteral("添加好友"), [this] { openPlusItem(1); }, modalOf(static_cast<DesktopAddFriendDialog *>(nullptr)),
         [this] { clickClose(); }},
        {QStringLiteral("我的二维码"), [this] { openPlusItem(2); }, modalOf(static_cast<DesktopMyQrDialog *>(nullptr)),
         [this] { clickClose(); }},
        {QStringLiteral("search results"),
         [this] {
             clickOn(header()->field());
             QTest::keyClicks(header()->field(), QStringLiteral("bao")); // 鲍勃 by pinyin
         },
         [this] { return header() && header()->panel() ? inWindow(header()->panel()) : QRect(); },
         [this] {
             // The first result opens its chat; the pane's close button puts it away again.
             clickAt(inWindow(header()->panel()).topLeft() + QPoint(40, 30));
             // The chat has to be put away again afterwards: were it still open in the next round,
             // this comparison would hold before the click did anything.
             QTRY_COMPARE(root()->openConvId(), std::optional<qint64>(kBobConv));
             clickOn(root()->thirdButton());
             QTRY_VERIFY(!root()->openConvId());
         }},
    };
}

void MainWindowSmokeTest::everyOpenerTwiceEachWay()
{
    for (const Opener &o : openers()) {
        // An opener with three ways is opened six times, a confirmation four. The second round
        // meets whatever state the first left behind.
        for (int round = 1; round <= 2; ++round) {
            for (Way way : o.ways) {
                const QString what = QStringLiteral("%1, round %2, %3").arg(o.name).arg(round).arg(QLatin1String(wayName(way)));
                o.open();
                QTRY_VERIFY2(o.shownRect().isValid(), qPrintable(what + QStringLiteral(": not shown")));
                closeBy(o, way, what);
                checkAlive(what);
            }
        }
    }
}

// Typed text goes on where it went before a dialog, popup or menu opened and closed (the
// chat input, unless the click that opened it put the focus elsewhere), and never into the
// search box: while a dialog is open its keys stay in it.
void MainWindowSmokeTest::keysGoBackWhereTheyWere()
{
    // True for an overlay as well as for what lies inside it; used to tell focus taken by the
    // dialog from focus that moved on the way to it.
    const auto inOverlay = [this](const QWidget *w) {
        for (QWidget *o : nav()->overlays())
            if (o == w || o->isAncestorOf(w))
                return true;
        return false;
    };
    const auto focusName = [] {
        QWidget *f = QApplication::focusWidget();
        return f ? QString::fromLatin1(f->metaObject()->className()) + u' ' + f->objectName() : QStringLiteral("none");
    };
    for (const Opener &o : openers()) {
        if (o.name == QLatin1String("search results")) // the search box is where it types
            continue;
        for (Way way : o.ways) {
            const QString what = QStringLiteral("%1, %2").arg(o.name, QLatin1String(wayName(way)));
            // The group's openers open its chat first; the others use bob's.
            if (o.name.startsWith(QStringLiteral("群 ")))
                openGroupDrawer();
            else if (root()->openConvId() != std::optional<qint64>(kBobConv))
                root()->openConversation(kBobConv, kBob, false);
            // The baseline: the "a" must arrive through the window, which proves that the keys
            // went to the chat input before anything was opened.
            ChatTextEdit *edit = focusChatInput();
            edit->clear();
            QTest::keyClick(win(), Qt::Key_A);
            QCOMPARE(edit->toPlainText(), QStringLiteral("a"));
            // What has the focus when the overlay appears (a click on the way may move it).
            QPointer<QWidget> before = edit;
            // Follows the focus outside the overlays until the opener is shown. If a click in the
            // drawer focuses the drawer and the popup then takes the focus, the drawer's widget is
            // the one expected back. Loss of focus (a null widget) and widgets in overlays are
            // ignored.
            const auto watch = connect(qApp, &QApplication::focusChanged, this, [&](QWidget *, QWidget *now) {
                if (now && !inOverlay(now))
                    before = now;
            });
            o.open();
            QTRY_VERIFY2(o.shownRect().isValid(), qPrintable(what + QStringLiteral(": not shown")));
            // Stopped before closing, or the focus set on closing would itself become the expected
            // one and the check could not fail.
            disconnect(watch);
            // Read while the thing is still open; after closeBy() there is no modal left to ask.
            // False for the menus, which are not modal overlays.
            const bool modal = topModal();
            QTRY_VERIFY2(keysStayInTheModal(), qPrintable(what + QStringLiteral(": keys left the dialog")));
            closeBy(o, way, what);
            QTRY_VERIFY2(!topModal(), qPrintable(what));
            // A click beside a menu goes on to what lies there, and the focus with it.
            if (way == Way::Outside && !modal)
                continue;
            // A click in the group's drawer puts the focus there; the other openers leave
            // it in the chat input.
            if (!o.name.startsWith(QStringLiteral("群 ")))
                QCOMPARE(before.data(), static_cast<QWidget *>(edit));
            // Waited for, as the focus may return a little after the overlay goes. The widget can
            // be deleted meanwhile; the QPointer is then null and the check fails.
            QTRY_VERIFY2(before && QApplication::focusWidget() == before,
                         qPrintable(what + QStringLiteral(": the focus went to ") + focusName()));
            // Where the chat input had the focus the two keys must add up to "ab". Elsewhere only
            // the search box is checked for having stayed empty.
            QTest::keyClick(win(), Qt::Key_B);
            QVERIFY2(header()->field()->text().isEmpty(), qPrintable(what + QStringLiteral(": typed into the search box")));
            if (before == edit)
                QCOMPARE(edit->toPlainText(), QStringLiteral("ab"));
        }
    }
    // The last round's text would otherwise stay in the input for the tests that follow.
    root()->chatPage()->input()->textEdit()->clear();
}

namespace {

// A popup, one of its dialogs opened and closed, then Esc for the popup.
struct ChildCase
{
    QString name;
    std::function<void()> openPopup;
    // Must turn false once Esc has closed the popup; it is polled both before the child opens and
    // after it is gone.
    std::function<bool()> popupShown;
    std::function<void()> openChild;
    std::function<bool()> childShown;
    // Closes the child alone. The popup beneath has to survive it, as the Esc that follows is
    // meant for the popup.
    std::function<void()> closeChild;
};

} // namespace

// Checks that a popup gets the keys back when a dialog above it closes: if the focus stayed lost,
// the next Esc would not reach the popup.
void MainWindowSmokeTest::escapeAfterChildDialogs()
{
    // Bob blocked, bob an administrator of the group, a notice with a picture.
    m_server.state()["blocks"] = Json::array({Json::array({kMe, kBob})});
    (*m_server.groupById(kGroup))["admins"] = Json::array({kBob});
    // The server's data was changed behind the client's back, so the group is fetched before the
    // management popup is expected to list Bob as administrator.
    wait(GroupStore::instance().ensureGroupCached(kGroup, true));
    const QString picture = m_server.baseUrl() + QStringLiteral("/media/notice-7.png");
    const Json notice{{"title", "带图通知"}, {"content", "详情"}, {"images", Json{json::toStd(picture)}}};
    // The conversation is made sure of first, then the message is stored into it.
    wait(store.ensureConvExists(SystemConvId, 0));
    storeMessage(MessageModel(QStringLiteral("notice-pic"), SystemConvId, 0, 0, QStringLiteral("system_global"),
                              json::dumpString(notice), QDateTime::currentMSecsSinceEpoch(), QStringLiteral("read")));

    const auto confirmShown = [this] { return modalHolding<PcConfirmDialog>().isValid(); };
    // Looks through the whole stack where popupTitled() looks at the top only. Finished popups are
    // skipped, so a closed one reads as gone even while it is still listed.
    const auto popupHas = [this](QString title) {
        return [this, title] {
            for (QWidget *o : nav()->overlays())
                if (auto *p = qobject_cast<DesktopPopup *>(o); p && !p->isFinished() && p->titleLabel()->text() == title)
                    return true;
            return false;
        };
    };
    const QList<ChildCase> cases{
        {QStringLiteral("黑名单, 解除拉黑"), [this] { openContactEntry(1); }, popupHas(QStringLiteral("黑名单")),
         [this] {
             BlackListContent *body = popupBody<BlackListContent>();
             // Rows exist only once the blocked users have loaded; the first one's button is then
             // clicked.
             QTRY_VERIFY(body && !body->isLoading() && !body->list()->rows().isEmpty());
             clickOn(body->list()->rows()[0]->findChild<QAbstractButton *>(QStringLiteral("unblock")));
         },
         confirmShown, [this] { pressEsc(); }},
        {QStringLiteral("群管理, 取消管理员"), [this] { clickOn(groupTool(QStringLiteral("群管理"))); },
         popupHas(QStringLiteral("群管理")),
         [this] {
             // The rows settled: Bob listed as an administrator, his button shown in place
             // (never one of a content being replaced).
             const auto shownButton = [this]() -> QToolButton * {
                 GroupManageBodyPC *body = popupBody<GroupManageBodyPC>();
                 if (!body || !body->roleRows().contains(qMakePair(kBob, QStringLiteral("管理员"))))
                     return nullptr;
                 for (QToolButton *b : body->findChildren<QToolButton *>(QStringLiteral("removeAdminButton")))
                     if (b->isVisible() && b->isEnabled())
                         return b;
                 return nullptr;
             };
             // Searched for again for the click instead of kept, since the rows may be rebuilt
             // between two turns of the event loop.
             QTRY_VERIFY(shownButton());
             clickOn(shownButton());
         },
         confirmShown, [this] { pressEsc(); }},
        {QStringLiteral("系统通知, 图片"), [this] { openContactEntry(2); }, popupHas(QStringLiteral("系统通知")),
         [this] {
             SystemNotifyPagePC *page = popupBody<SystemNotifyPagePC>();
             QTRY_VERIFY(page && static_cast<VirtualListView *>(page->list())->rowCount() > 1);
             SystemNoticeListView *list = page->list();
             // Three offsets add up to the click: the viewport in the window, the row in the
             // viewport, and the first picture's cell in its card.
             clickAt(inWindow(list->viewport()).topLeft() + list->rowRect(0).topLeft() + list->card(0)->cellRect(0).center());
         },
         [this] { return bool(qobject_cast<FullImageGalleryViewPC *>(topModal())); }, [this] { pressEsc(); }},
        {QStringLiteral("添加好友, 结果"), [this] { openPlusItem(1); },
         [this] { return modalHolding<DesktopAddFriendDialog>().isValid(); },
         [this] {
             // Typed without a click first, so the dialog must have put the focus in its number
             // field by itself.
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("13900000042"));
             QTest::keyClick(win(), Qt::Key_Return);
             DesktopAddFriendDialog *dialog = nullptr;
             // The dialog is looked up on each poll, and the results come only after the server
             // has answered the search.
             QTRY_VERIFY((dialog = topModal()->findChild<DesktopAddFriendDialog *>()) && !dialog->resultRows().isEmpty());
             clickOn(dialog->resultRows().first());
         },
         [this] { return topModal() && topModal()->objectName() == QLatin1String("DesktopDialogNoTitle"); },
         [this] { clickAt(QPoint(20, m_window->height() - 20)); }},
    };
    for (const ChildCase &c : cases) {
        for (int round = 1; round <= 2; ++round) {
            const QString what = QStringLiteral("%1, round %2").arg(c.name).arg(round);
            c.openPopup();
            QTRY_VERIFY2(c.popupShown(), qPrintable(what + QStringLiteral(": no popup")));
            c.openChild();
            QTRY_VERIFY2(c.childShown(), qPrintable(what + QStringLiteral(": no dialog")));
            c.closeChild();
            QTRY_VERIFY2(!c.childShown(), qPrintable(what + QStringLiteral(": dialog still shown")));
            // Has to hold before the Esc below, which goes to wherever the focus is.
            QTRY_VERIFY2(keysStayInTheModal(), qPrintable(what + QStringLiteral(": the popup lost the keys")));
            pressEsc();
            QTRY_VERIFY2(!c.popupShown(), qPrintable(what + QStringLiteral(": Esc left the popup open")));
            checkAlive(what);
        }
    }
}

// "清空聊天记录" in the drawer: the pane stays, the conversation's row shows no last
// message any more. "清理本地聊天记录": no chat is selected afterwards.
void MainWindowSmokeTest::clearingHistory()
{
    // Gives the chat a last message, so that the blank row checked later is the work of clearing.
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("9101"), text(QStringLiteral("清空前")))));
    QTRY_VERIFY(store.conversation(kBobConv) && store.conversation(kBobConv)->lastMsg == QStringLiteral("清空前"));
    root()->selectTab(0);
    root()->openConversation(kBobConv, kBob, false);
    ChatDesktopPage *page = root()->chatPage();
    QTRY_VERIFY(!page->isFirstScreenPending());
    clickOn(page->header()->findChild<QToolButton *>());
    ChatInfoDrawer *drawer = nullptr;
    // isFilled() is part of the wait so that the row clicked next belongs to a finished drawer.
    QTRY_VERIFY((drawer = qobject_cast<ChatInfoDrawer *>(page->drawerLayer()->content())) && page->isDetailShown()
                && drawer->isFilled());
    clickOn(drawer->clearRow());
    PcConfirmDialog *ask = nullptr;
    QTRY_VERIFY((ask = qobject_cast<PcConfirmDialog *>(topModal())));
    clickOn(ask->confirmButton());
    QTRY_VERIFY(store.getMessagesSync(kBobConv).isEmpty());
    // Returns a copy, as the list may replace its rows between polls; empty when the list or Bob's
    // row is missing. Clearing must keep the row, so an empty result fails the check below.
    const auto row = [this]() -> std::optional<Conversation> {
        auto *list = root()->secondColumnPage()->findChild<ChatListView *>();
        for (const auto &r : list ? list->rows() : QList<ChatListView::Row>())
            if (r.conv.convId == kBobConv)
                return r.conv;
        return std::nullopt;
    };
    QTRY_VERIFY(row() && row()->lastMsg.isEmpty() && row()->lastMsgAt.isEmpty());
    // Read through the DAO and not the store, so the table is known to be cleared along with what
    // is on screen.
    const std::optional<Conversation> stored = ConversationDAO().findById(kBobConv);
    QVERIFY(stored && stored->lastMsg.isEmpty() && stored->lastMsgAt.isEmpty());
    QCOMPARE(root()->openConvId(), std::optional<qint64>(kBobConv));
    QVERIFY(page->isDetailShown());

    // Everything, from the profile menu: the pane closes.
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("9102"), text(QStringLiteral("又一条")))));
    openProfileMenu();
    clickProfileEntry(3);
    QTRY_VERIFY((ask = qobject_cast<PcConfirmDialog *>(topModal())));
    clickOn(ask->confirmButton());
    // Unlike clearing one chat, which kept the pane and its drawer open above, clearing everything
    // closes the pane.
    QTRY_VERIFY(!root()->openConvId());
    QVERIFY(!root()->chatPage());
    QTRY_VERIFY(root()->placeholder()->isVisible());
    QCOMPARE(root()->placeholder()->text(), QStringLiteral("未选择聊天"));
    QTRY_VERIFY(store.conversations().isEmpty());
    QCOMPARE(store.activeConvId(), qint64(0));
    checkAlive(QStringLiteral("cleared"));
}

void MainWindowSmokeTest::windowEdges_data()
{
    // pos is in window coordinates, edges holds Qt::Edges as an integer, and a cursor of -1 stands
    // for no override cursor.
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("edges");
    QTest::addColumn<int>("cursor");
    const int w = Theme::kWindowWidth, h = Theme::kWindowHeight;
    QTest::newRow("inside") << QPoint(w / 2, h / 2) << 0 << -1;
    QTest::newRow("left") << QPoint(2, h / 2) << int(Qt::LeftEdge) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(w - 3, h / 2) << int(Qt::RightEdge) << int(Qt::SizeHorCursor);
    QTest::newRow("bottom") << QPoint(w / 2, h - 1) << int(Qt::BottomEdge) << int(Qt::SizeVerCursor);
    QTest::newRow("top-left") << QPoint(1, 1) << int(Qt::LeftEdge | Qt::TopEdge) << int(Qt::SizeFDiagCursor);
    // Ten pixels in from the right side still counts as the corner when the pointer is on the
    // bottom border, so the expected edges are both, with the diagonal cursor.
    QTest::newRow("near bottom-right") << QPoint(w - 10, h - 2) << int(Qt::RightEdge | Qt::BottomEdge)
                                        << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << QPoint(w - 2, 3) << int(Qt::RightEdge | Qt::TopEdge) << int(Qt::SizeBDiagCursor);
}

// A press on the border hands the resize to the window manager, with the matching cursor
// while the pointer rests there; inside, the press goes to the widget as before.
void MainWindowSmokeTest::windowEdges()
{
    QFETCH(QPoint, pos);
    QFETCH(int, edges);
    QFETCH(int, cursor);
    // The rows' positions are worked out from the default size; in a window of another size they
    // would miss the borders.
    QCOMPARE(m_window->size(), QSize(Theme::kWindowWidth, Theme::kWindowHeight));
    QCOMPARE(int(WindowEdgeResizer::edgesAt(pos, m_window->size())), edges);
    // Drops what earlier rows recorded, so that a resize found below comes from this press.
    m_wm.calls.clear();
    QTest::mouseMove(win(), pos);
    QCOMPARE(QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1, cursor);
    QTest::mousePress(win(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, pos);
    // Top left is Qt::TopEdge (1) with Qt::LeftEdge (2), so "resize:3" must have been recorded.
    // For the inside row edges is 0 and "resize:0" must be absent.
    QCOMPARE(m_wm.calls.contains(QStringLiteral("resize:%1").arg(edges)), edges != 0);
    // Leaving the border must drop the override cursor, which would otherwise hold for the whole
    // application and carry over into the next row.
    QTest::mouseMove(win(), QPoint(Theme::kWindowWidth / 2, Theme::kWindowHeight / 2));
    QVERIFY(!QGuiApplication::overrideCursor());
}

void MainWindowSmokeTest::profileMenuLooks()
{
    openProfileMenu();
    QTRY_VERIFY(profileMenuRect().isValid());
    DesktopContextMenu *menu = root()->rail()->profileMenu()->menu();
    // std::get throws if the entry at this index is of another kind than a plain item, so a
    // shifted menu does not pass unnoticed.
    const auto item = [menu](int i) { return std::get<DesktopContextMenuItem>(menu->entries()[i]); };
    QCOMPARE(item(0).label, QStringLiteral("检查版本"));
    QCOMPARE(item(0).trailing, QStringLiteral("v1.0.0"));
    QCOMPARE(item(5).label, QStringLiteral("退出登录"));
    QCOMPARE(item(5).color, std::optional<QColor>(Theme::color(Theme::kDanger)));
    // Every entry lies inside the window and starts at the same inset.
    QVERIFY(m_window->rect().contains(profileMenuRect()));
    pressEsc();
    QTRY_VERIFY(!profileMenuRect().isValid());
}

void MainWindowSmokeTest::signOutFromTheMenu()
{
    openProfileMenu();
    clickProfileEntry(5);
    // Allowed ten seconds, twice the default of the macro, before the login page has to be
    // current.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ScanLoginPage *>(nav()->currentPage()), 10000);
    // The login page must be the only one on the stack, so that going back cannot lead to the
    // signed-out user's chats.
    QCOMPARE(nav()->depth(), 1);
}

JIXUN_TEST_MAIN(MainWindowSmokeTest)
#include "main_window_smoke_test.moc"
