// The desktop conversation list on a real database: row texts, order, the right-click
// menu and its placement, presses outside the menu, the system-notice row and the scroll
// to the first unread conversation.
#include "chat_store_fixture.h"

#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/pc_chat_list_controller.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/root/desktop_nav_rail.h"
#include "features_desktop/root/desktop_root_page.h"
#include "platform/notification_permission.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/pc/desktop_context_menu.h"

#include <QLabel>

using namespace chattest;

namespace {

// Read once at start-up, so the ages conv() gives all rows are measured from the same instant and
// their order cannot shift while a test runs.
const qint64 kNow = QDateTime::currentMSecsSinceEpoch();
// Expected colours are spelled out here instead of being read from chatrow, so a changed colour
// there fails the tests.
const QColor kGrey(0x9E, 0x9E, 0x9E), kAmber(0xF4, 0xB9, 0x25), kRed(0xFF, 0x52, 0x52), kText(0x70, 0x75, 0x79);

// Builds a conversation owned by kMe with a fixed last text. A smaller minutesAgo means a newer
// row, which is how the tests choose the order they expect.
Conversation conv(qint64 id, qint64 type, const QString &name, int minutesAgo, bool pinned = false)
{
    Conversation c;
    c.convId = id;
    c.ownerUid = kMe;
    c.type = type;
    // A system conversation has no target, a group is its own target, and a private id carries the
    // peer in its last eight digits: kBobConv has to give kBob, which rowsFollowTheStore compares.
    c.targetId = type == ConversationType::System ? 0 : (type == ConversationType::Group ? id : id % 100000000);
    c.name = name;
    c.lastMsg = QStringLiteral("你好");
    // The LL suffix makes the product 64-bit. Three minutes ago becomes kNow - 180000.
    c.lastMsgAt = Conversation::isoFromMillis(kNow - minutesAgo * 60000LL);
    c.pinned = pinned;
    return c;
}

// Raised by countAsk() for the whole run of the program, so a test that compares it must set it to
// 0 first.
int g_permissionAsks = 0;
// Takes the place of the real permission request, so a run counts the asks and no system prompt is
// involved.
bool countAsk()
{
    ++g_permissionAsks;
    return true;
}

} // namespace

// Each page test seeds the database through show(), drives the list with synthetic mouse events,
// then compares the view, the store, the database and the calls recorded in m_opened.
class ChatListPageTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
        // Has to be in place before the first page exists, because showing a page already asks for
        // the permission.
        notificationpermission::setHandler(&countAsk);
    }
    void init() { reset(); }
    // Qt Test runs this after a failed test too. The window goes first, so no old page is still
    // listening when the next init() resets the store.
    void cleanup()
    {
        m_nav.reset();
        m_opened.clear();
    }

    void statusPrefix_data();
    void statusPrefix();
    void mentionMarker();
    void badge_data();
    void badge();
    void rowsFollowTheStore();
    void menuPinsMutesAndDeletes();
    void menuPlacement_data();
    void menuPlacement();
    void menuGeometry_data();
    void menuGeometry();
    void pressesAroundTheMenu();
    void systemNoticeRow();
    void scrollToFirstUnread_data();
    void scrollToFirstUnread();
    void controllerAndPermission();

private:
    // The page in a 980 x 720 window over the given conversations.
    ChatListPage *show(const QList<Conversation> &convs)
    {
        // The rows go to the database first and are then loaded into the store, so both hold the
        // same conversations before the page is built.
        storeRows([&convs] {
            for (const Conversation &c : convs)
                ConversationDAO().insertOrReplace(c);
        });
        wait(store.loadLocalCache());
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(980, 720);
        auto *page = new ChatListPage([this](qint64 convId, bool isGroup, qint64 targetId) {
            m_opened.append({convId, isGroup ? 1 : 0, targetId});
        });
        m_nav->replaceAll(page);
        m_nav->show();
        // After the page's own store loads.
        (void)QTest::qWaitFor([&] { return page->list()->rows().size() == convs.size(); });
        // The result of the wait is dropped: after a timeout the page is returned all the same,
        // and the caller's own comparison of rows shows what is missing.
        return page;
    }
    // Conversation ids from top to bottom, the form in which the tests compare sorting, pinning
    // and deletion.
    static QList<qint64> order(ChatListPage *page)
    {
        QList<qint64> ids;
        for (const auto &r : page->list()->rows())
            ids.append(r.conv.convId);
        return ids;
    }
    static QPoint rowCentre(ChatListPage *page, int row) { return page->list()->rowRect(row).center(); }
    static void press(ChatListPage *page, int row, Qt::MouseButton button)
    {
        // QTest delivers the click to exactly the widget it is given, so the viewport is passed,
        // matching the coordinates of rowRect().
        QTest::mouseClick(page->list()->viewport(), button, {}, rowCentre(page, row));
    }
    // Works on whichever menu is current. A failed QVERIFY leaves this helper alone, not the test
    // that called it, so the caller runs on to its next check.
    static void tapEntry(int entry)
    {
        DesktopContextMenu *menu = DesktopContextMenu::current();
        QVERIFY(menu);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(entry).center());
    }

    std::unique_ptr<AppNavigator> m_nav;
    // One inner list per opened conversation: id, 1 for a group or 0, target id. Opening Bob's
    // chat records {kBobConv, 0, kBob}.
    QList<QList<qint64>> m_opened;
};

// A prefix is expected just for one's own last message in a private chat with one of four known
// statuses. In the other rows the invalid QColor is a filler that is not compared.
void ChatListPageTest::statusPrefix_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QColor>("color");
    QTest::newRow("read") << ConversationType::Private << kMe << "read" << "[已读]" << kGrey;
    QTest::newRow("sent") << ConversationType::Private << kMe << "sent" << "[未读]" << kAmber;
    QTest::newRow("sending") << ConversationType::Private << kMe << "sending" << "[发送中]" << kGrey;
    QTest::newRow("failed") << ConversationType::Private << kMe << "failed" << "[失败]" << kRed;
    QTest::newRow("other status") << ConversationType::Private << kMe << "received" << "" << QColor();
    QTest::newRow("peer's message") << ConversationType::Private << kBob << "sent" << "" << QColor();
    QTest::newRow("group") << ConversationType::Group << kMe << "sent" << "" << QColor();
}

void ChatListPageTest::statusPrefix()
{
    QFETCH(qint64, type);
    QFETCH(qint64, from);
    QFETCH(QString, status);
    QFETCH(QString, prefix);
    QFETCH(QColor, color);
    Conversation c = conv(kBobConv, type, QStringLiteral("鲍勃"), 1);
    c.lastFromUid = from;
    c.lastMsgStatus = status;
    const QList<PreviewSegment> segments = chatrow::previewSegments(c, kMe);
    QList<PreviewSegment> expected;
    // The prefix is a segment of its own ahead of the text. "failed" expects a red [失败] and then
    // 你好, while "group" expects 你好 alone.
    if (!prefix.isEmpty())
        expected.append({prefix, color});
    expected.append({QStringLiteral("你好"), kText});
    QCOMPARE(segments, expected);
}

// The text is split at each marker, and the marker becomes a red segment whose third field is
// true.
void ChatListPageTest::mentionMarker()
{
    const QString m = chatrow::kMentionMarker;
    Conversation c = conv(kGroup, ConversationType::Group, QStringLiteral("测试群"), 1);
    c.lastMsg = m + QStringLiteral("明天开会");
    QCOMPARE(chatrow::previewSegments(c, kMe),
             (QList<PreviewSegment>{{m, kRed, true}, {QStringLiteral("明天开会"), kText}}));
    // Two adjacent markers give two segments with no empty one between them: a, marker, marker, b.
    c.lastMsg = QStringLiteral("a") + m + m + QStringLiteral("b");
    QCOMPARE(chatrow::previewSegments(c, kMe),
             (QList<PreviewSegment>{{"a", kText}, {m, kRed, true}, {m, kRed, true}, {"b", kText}}));
    // The system notices show their text as it is.
    c.type = ConversationType::System;
    QCOMPARE(chatrow::previewSegments(c, kMe), (QList<PreviewSegment>{{c.lastMsg, kText}}));
}

// Covers both sides of the limit: 99 is still written out and 100 turns into "99+". Zero gives an
// empty text.
void ChatListPageTest::badge_data()
{
    QTest::addColumn<qint64>("unread");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << "";
    QTest::newRow("1") << qint64(1) << "1";
    QTest::newRow("99") << qint64(99) << "99";
    QTest::newRow("100") << qint64(100) << "99+";
}

void ChatListPageTest::badge()
{
    QFETCH(qint64, unread);
    QTEST(chatrow::badgeText(unread), "text");
    QCOMPARE(chatrow::badgeColor(true), kGrey);
    QCOMPARE(chatrow::badgeColor(false), kRed);
}

void ChatListPageTest::rowsFollowTheStore()
{
    ChatListPage *page = show({conv(kBobConv, 1, QStringLiteral("鲍勃"), 1), conv(kGroup, 2, QStringLiteral("测试群"), 5, true),
                               conv(kCarolConv, 1, QStringLiteral("卡罗尔"), 3)});
    // The group is the oldest at 5 minutes but pinned, so it leads. Bob at 1 minute and Carol at 3
    // follow by age.
    QCOMPARE(order(page), (QList<qint64>{kGroup, kBobConv, kCarolConv}));
    ChatListView *list = page->list();
    // Rows are 57 px apart, so row 2 starts at 114. The content is one pixel short of three full
    // steps, 170 instead of 171.
    QCOMPARE(list->rowTop(2), 2 * 57);
    QCOMPARE(list->contentHeight(), 3 * 57 - 1);
    QCOMPARE(list->targetBackground(0), QColor(0xFA, 0xFA, 0xFA)); // pinned
    QCOMPARE(list->targetBackground(1), QColor(Qt::white));

    // A click makes the conversation current, then opens it.
    press(page, 1, Qt::LeftButton);
    QCOMPARE(store.activeConvId(), kBobConv);
    QCOMPARE(m_opened, (QList<QList<qint64>>{{kBobConv, 0, kBob}}));
    QCOMPARE(list->targetBackground(1), QColor(0xD0, 0xE6, 0xFF));
    press(page, 0, Qt::LeftButton);
    QCOMPARE(m_opened.last(), (QList<qint64>{kGroup, 1, kGroup}));

    // The pointer over a row tints it; leaving the list clears it.
    QTest::mouseMove(list->viewport(), rowCentre(page, 2));
    QCOMPARE(list->hoveredId(), std::optional<qint64>(kCarolConv));
    QCOMPARE(list->targetBackground(2), QColor(0xE2, 0xE2, 0xE2));
    // Sent by hand, so the check does not depend on the window system reporting that the pointer
    // left.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list->viewport(), &leave);
    QVERIFY(!list->hoveredId());

}

void ChatListPageTest::menuPinsMutesAndDeletes()
{
    ChatListPage *page = show({conv(kBobConv, 1, QStringLiteral("鲍勃"), 1), conv(kCarolConv, 1, QStringLiteral("卡罗尔"), 3)});
    press(page, 1, Qt::RightButton);
    DesktopContextMenu *menu = DesktopContextMenu::current();
    QVERIFY(menu);
    QCOMPARE(menu->entries().size(), 5);
    // std::get throws when the entry is a divider, so these lines also pin down that 0, 2 and 4
    // are items.
    QCOMPARE(std::get<DesktopContextMenuItem>(menu->entries()[0]).label, QStringLiteral("置顶聊天"));
    QCOMPARE(std::get<DesktopContextMenuItem>(menu->entries()[2]).label, QStringLiteral("消息免打扰"));
    QCOMPARE(std::get<DesktopContextMenuItem>(menu->entries()[4]).label, QStringLiteral("删除聊天"));
    tapEntry(0);
    QVERIFY(!DesktopContextMenu::current());
    // The menu is gone as soon as the click returns, but the new order is waited for. Pinned,
    // Carol rises above the newer Bob.
    QTRY_COMPARE(order(page), (QList<qint64>{kCarolConv, kBobConv}));
    QVERIFY(ConversationDAO().findById(kCarolConv)->pinned);

    // The menu of a pinned and muted row offers the way back.
    press(page, 0, Qt::RightButton);
    tapEntry(2);
    // Waits until the change reaches the row before looking in the database and opening the next
    // menu, whose labels depend on the row's state.
    QTRY_VERIFY(page->list()->rows()[0].conv.mute);
    QVERIFY(ConversationDAO().findById(kCarolConv)->mute);
    press(page, 0, Qt::RightButton);
    QCOMPARE(std::get<DesktopContextMenuItem>(DesktopContextMenu::current()->entries()[0]).label, QStringLiteral("取消置顶"));
    QCOMPARE(std::get<DesktopContextMenuItem>(DesktopContextMenu::current()->entries()[2]).label, QStringLiteral("关闭免打扰"));

    // Delete asks nothing.
    tapEntry(4);
    // A deleted conversation has to leave three places: the list, the store and the database.
    QTRY_COMPARE(order(page), (QList<qint64>{kBobConv}));
    QVERIFY(!store.hasConversation(kCarolConv));
    QVERIFY(!ConversationDAO().findById(kCarolConv));
}

// The expected points fit a menu 150 px wide, 40 px per entry, with a 10 px gap once it has to
// move. At x 880 it would end at 1030, past 980, so it moves to 980 - 150 - 10 = 820. Each axis is
// handled separately, and a menu that exactly touches the edges stays put.
void ChatListPageTest::menuPlacement_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QPoint>("topLeft");
    const int W = 980, H = 720;
    QTest::newRow("fits") << QPoint(300, 200) << 5 << QPoint(300, 200);
    QTest::newRow("right edge") << QPoint(W - 100, 200) << 5 << QPoint(W - 160, 200);
    QTest::newRow("exactly fits") << QPoint(W - 150, H - 200) << 5 << QPoint(W - 150, H - 200);
    QTest::newRow("bottom edge") << QPoint(100, H - 150) << 5 << QPoint(100, H - 210);
    QTest::newRow("corner, two entries") << QPoint(W - 1, H - 1) << 2 << QPoint(W - 160, H - 90);
}

void ChatListPageTest::menuPlacement()
{
    QFETCH(QPoint, at);
    QFETCH(int, entries);
    QTEST(DesktopContextMenu::placement(QSize(980, 720), at, entries), "topLeft");
    // The shown menu stands where the placement says.
    AppNavigator nav;
    nav.resize(980, 720);
    QList<DesktopContextMenuEntry> list;
    // Dividers are enough here, since the placement takes a number of entries and not their kind.
    for (int i = 0; i < entries; ++i)
        list.append(DesktopContextMenuDivider{});
    DesktopContextMenu *menu = showDesktopContextMenu(&nav, list, at);
    QVERIFY(menu);
    QTEST(menu->pos(), "topLeft");
    // The navigator is a local object, so the menu is closed while its host still exists.
    menu->dismiss();
}

// Other menus pass their own size, offset and margin; with keepMargin they stay inside
// every edge.
void ChatListPageTest::menuGeometry_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("topLeft");
    const int W = 980, H = 720;
    QTest::newRow("fits, offset") << QPoint(300, 200) << QPoint(306, 206);
    // 836 + 6 + 130 = 972, exactly the 8 px margin from the right edge. One pixel further would
    // break the margin, so the next row is pulled back to the same x, 842.
    QTest::newRow("just fits") << QPoint(W - 144, 200) << QPoint(W - 138, 206);
    QTest::newRow("one px over") << QPoint(W - 143, 200) << QPoint(W - 138, 206);
    // The height is 2 * 40 + 2 * 4 = 88, so the top is 720 - 88 - 8 = 624.
    QTest::newRow("corner") << QPoint(W - 1, H - 1) << QPoint(W - 138, H - 2 * 40 - 2 * 4 - 8);
    // With the offset the point is still at -14, so both axes are raised to the margin of 8.
    QTest::newRow("top left") << QPoint(-20, -20) << QPoint(8, 8);
}

void ChatListPageTest::menuGeometry()
{
    QFETCH(QPoint, at);
    DesktopContextMenuGeometry g;
    g.width = 130;
    g.itemHeight = 40;
    g.pointerOffset = {6, 6};
    g.edgeMargin = 8;
    g.verticalPadding = 4;
    g.keepMargin = true;
    AppNavigator nav;
    nav.resize(980, 720);
    DesktopContextMenu *menu = showDesktopContextMenu(
        &nav, {DesktopContextMenuItem{LineIcon::Delete, QStringLiteral("甲"), {}}, DesktopContextMenuItem{LineIcon::Delete, QStringLiteral("乙"), {}}},
        at, g);
    QVERIFY(menu);
    QTEST(menu->pos(), "topLeft");
    QCOMPARE(menu->size(), QSize(130, 2 * 40 + 2 * 4));
    // The second entry starts below the 4 px padding and one 40 px entry, at 44, and spans the
    // full width.
    QCOMPARE(menu->entryRect(1), QRect(0, 4 + 40, 130, 40));
    menu->dismiss();
}

void ChatListPageTest::pressesAroundTheMenu()
{
    ChatListPage *page = show({conv(kBobConv, 1, QStringLiteral("鲍勃"), 1), conv(kCarolConv, 1, QStringLiteral("卡罗尔"), 3),
                               conv(kGroup, 2, QStringLiteral("测试群"), 5)});
    press(page, 0, Qt::RightButton);
    // QPointer turns null once the menu is destroyed, so the later waits prove it was deleted and
    // not merely hidden.
    QPointer<DesktopContextMenu> first = DesktopContextMenu::current();
    QVERIFY(first);
    // A press on the panel outside any item keeps it; a right-click elsewhere replaces it.
    QTest::mouseClick(first, Qt::RightButton, {}, first->entryRect(0).center());
    // The click was on the centre of an entry but with the right button, which neither chooses the
    // entry nor closes the menu.
    QVERIFY(first && first->isVisible());
    press(page, 1, Qt::RightButton);
    QTRY_VERIFY(!first);
    QPointer<DesktopContextMenu> second = DesktopContextMenu::current();
    QVERIFY(second && second->isVisible());
    // Two right-clicks on rows so far, and neither opened a conversation.
    QVERIFY(m_opened.isEmpty());

    // A primary press below closes the menu and still opens that row.
    press(page, 2, Qt::LeftButton);
    QTRY_VERIFY(!second);
    QVERIFY(!DesktopContextMenu::current());
    QCOMPARE(m_opened, (QList<QList<qint64>>{{kGroup, 1, kGroup}}));
    QCOMPARE(store.activeConvId(), kGroup);
}

void ChatListPageTest::systemNoticeRow()
{
    // Zero minutes old, so it is newer than Bob's chat; the press below counts on it being row 0.
    Conversation notice = conv(SystemConvId, ConversationType::System, QStringLiteral("系统通知"), 0);
    ChatListPage *page = show({notice, conv(kBobConv, 1, QStringLiteral("鲍勃"), 1)});
    // Makes Bob's chat current beforehand, so the check at the end can show that opening the
    // notices leaves the active conversation alone.
    store.setCurrentConv(kBobConv);
    press(page, 0, Qt::LeftButton);
    QCOMPARE(m_notify.readAlls, 1);
    DesktopPopup *popup = nullptr;
    // Each cast overwrites popup, so if no overlay is a DesktopPopup the loop ends with null and
    // the QVERIFY below reports it.
    for (QWidget *w : m_nav->overlays())
        if ((popup = qobject_cast<DesktopPopup *>(w)))
            break;
    QVERIFY(popup);
    QCOMPARE(popup->titleLabel()->text(), QStringLiteral("系统通知"));
    QVERIFY(popup->backButton());
    QCOMPARE(qobject_cast<SystemNotifyPagePC *>(popup->body())->convId(), SystemConvId);
    QCOMPARE(store.activeConvId(), kBobConv);
    QVERIFY(m_opened.isEmpty());
}

// 30 rows make 1709 px of content, enough to bring row 3 to the top. 13 rows make 740 px, so the
// scroll stops at the end of the list first.
void ChatListPageTest::scrollToFirstUnread_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("long list") << 30;
    QTest::newRow("short list") << 13;
}

void ChatListPageTest::scrollToFirstUnread()
{
    QFETCH(int, count);
    QList<Conversation> convs;
    // Conversation i is i minutes old, so its index in convs is also its row in the list.
    for (int i = 0; i < count; ++i)
        convs.append(conv(PrivateConvId(kMe, 1000 + i), 1, QStringLiteral("用户%1").arg(i), i));
    ChatListPage *page = show(convs);
    QCOMPARE(page->list()->rows().size(), count);
    // Nothing unread: nothing moves.
    PcChatListController::instance()->scrollToFirstUnread();
    // A fixed wait, because the absence of movement gives no event to wait for.
    QTest::qWait(300);
    QCOMPARE(page->list()->offset(), 0.0);

    wait(store.setUnread(convs[3].convId, 2));
    wait(store.setUnread(convs[7].convId, 1));
    ChatListView *list = page->list();
    // Row 3 is the first unread one and starts at 3 * 57 = 171. A short list can go no further
    // than its maximum extent.
    const double target = std::min(171.0, list->maxExtent());
    // Guards the test data: the long list must be able to reach 171 and the short one must not, or
    // the two rows would test the same case.
    QVERIFY(count > 20 ? list->maxExtent() > 171 : list->maxExtent() < 171);
    for (int round = 0; round < 2; ++round) { // always the first, never the next
        PcChatListController::instance()->scrollToFirstUnread();
        QTRY_COMPARE(list->offset(), target);
        // Looks again after a pause, so a scroll that merely passes the target on its way to row
        // 7, at 399, would be caught.
        QTest::qWait(300);
        QCOMPARE(list->offset(), target);
    }
    list->jumpToOffset(0);

    // A click on the chats tab while it is shown does the same.
    m_nav->replaceAll(new DesktopRootPage());
    auto *root = qobject_cast<DesktopRootPage *>(m_nav->currentPage());
    // An unchecked cast: it relies on the root page showing the chat list in its second column at
    // the start.
    auto *rootList = static_cast<ChatListPage *>(root->secondColumnPage())->list();
    QTRY_COMPARE(rootList->rows().size(), count);
    QTest::mouseClick(root->rail()->item(0), Qt::LeftButton);
    QTRY_COMPARE(rootList->offset(), std::min(171.0, rootList->maxExtent()));
}

void ChatListPageTest::controllerAndPermission()
{
    // Pages opened by earlier tests have raised the counter as well.
    g_permissionAsks = 0;
    ChatListPage *page = show({});
    QCOMPARE(g_permissionAsks, 1);
    AppLifecycleNotifier::instance().didChangeAppLifecycleState(QStringLiteral("paused"));
    // Going to the background asks nothing; coming back asks once more.
    QCOMPARE(g_permissionAsks, 1);
    AppLifecycleNotifier::instance().didChangeAppLifecycleState(QStringLiteral("resumed"));
    QCOMPARE(g_permissionAsks, 2);

    // A newer page's callback outlives the older page; the last page clears its own.
    PcChatListController *c = PcChatListController::instance();
    QCOMPARE(c->owner, static_cast<const void *>(page));
    // Has no parent, so it is deleted by hand below. Its open callback is empty, and no row of it
    // is clicked.
    auto *newer = new ChatListPage({});
    m_nav.reset();
    // Destroying the older page must leave the controller alone, because the newer page has taken
    // it over. A page that cleared it unconditionally would fail here.
    QCOMPARE(c->owner, static_cast<const void *>(newer));
    QVERIFY(c->scrollToFirstUnread);
    delete newer;
    QVERIFY(!c->scrollToFirstUnread);
}

JIXUN_TEST_MAIN(ChatListPageTest)
#include "chat_list_page_test.moc"
