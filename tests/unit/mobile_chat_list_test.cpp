// The mobile conversation list on a real database and the local test server: the preview
// texts and their mention mark, badges and read marks, the unread cycle of the messages
// tab, the swipe actions, the reconnect title, the plus menu and the notification banner.
#include "group_fixture.h"

#include "features/chat/chat_list_page.h"
#include "features/chat/chat_list_preview.h"
#include "features/chat/chat_list_rows.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/system_notify_page.h"
#include "features/contacts/add_friend_page.h"
#include "features/global/global_search_page.h"
#include "features/group/create_group_page.h"
#include "platform/notification_permission.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/placeholder_page.h"
#include "widgets/search_entry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>

using namespace chattest;
using mobile::ChatListPage;
using mobile::ChatListRows;

namespace {

// Read once for the whole run, so the times of the rows depend only on minutesAgo: a smaller value
// is a newer row and is listed higher.
const qint64 kNow = QDateTime::currentMSecsSinceEpoch();

Conversation conv(qint64 id, qint64 type, const QString &name, int minutesAgo)
{
    Conversation c;
    c.convId = id;
    c.ownerUid = kMe;
    c.type = type;
    // A private conversation takes its peer from the last eight decimal digits of the id, so an id
    // ending in 00001003 gives 1003. A group's target is the conversation id itself.
    c.targetId = type == ConversationType::System ? 0 : (type == ConversationType::Group ? id : id % 100000000);
    c.name = name;
    c.lastMsg = QStringLiteral("你好");
    c.lastMsgType = QStringLiteral("text");
    // 60000 ms make a minute. The LL suffix makes the product 64 bits wide; as a 32-bit int it
    // would overflow from 35792 minutes on.
    c.lastMsgAt = Conversation::isoFromMillis(kNow - minutesAgo * 60000LL);
    return c;
}

// The permission handlers are installed as plain function pointers, which cannot capture anything,
// so what they answer and count lives in these globals.
bool g_granted = true;
bool granted() { return g_granted; }
int g_settingsOpened = 0;
void openSettings() { ++g_settingsOpened; }

} // namespace

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each. A test usually fills the database and builds the page through show(), drives the rows with
// swipe() and tap(), then checks the widgets, the store and the database. Results that arrive
// through the event loop are polled with QTRY_ macros.
class MobileChatListTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
        // Installed once for all tests. init() puts back only g_granted, so a test that counts
        // openings of the settings must zero g_settingsOpened itself.
        notificationpermission::setGrantedHandler(&granted);
        notificationpermission::setOpenSettingsHandler(&openSettings);
    }
    void init()
    {
        reset();
        g_granted = true;
    }
    // Runs after a failed test too, so no page of one test is left when the next init() resets the
    // data.
    void cleanup() { m_nav.reset(); }

    void previews_data();
    void previews();
    void mentionMark();
    void badgesAndReadMarks();
    void unreadCycle();
    void swipeActions();
    void reconnectTitle();
    void plusMenu();
    void rowsOpenTheirPages();
    void notificationBanner();
    void groupRowsFollowTheStores();

private:
    // The order matters: the rows go into the database, loadLocalCache() reads them into the
    // store, and only then is the page built on that store. The returned page must not be used
    // once m_nav is reset or show() is called again.
    ChatListPage *show(const QList<Conversation> &convs)
    {
        storeRows([&convs] {
            for (const Conversation &c : convs)
                ConversationDAO().insertOrReplace(c);
        });
        wait(store.loadLocalCache());
        m_nav = std::make_unique<AppNavigator>();
        // The tests' geometry rests on this size: plusMenu() measures the card's right edge from
        // the width of 390.
        m_nav->resize(390, 844);
        auto *page = new ChatListPage();
        m_nav->replaceAll(page);
        m_nav->show();
        // Every conversation of the store listed: those given and any a test made before.
        [&] { QTRY_COMPARE(page->rows()->rows().size(), store.conversations().size()); }();
        // A failing QTRY_COMPARE does a plain return, which does not compile in a function with a
        // result; hence the lambda above. A failure there leaves only the lambda, so the page is
        // still returned and the test runs on, already marked as failed.
        return page;
    }
    static QList<qint64> order(ChatListPage *page)
    {
        QList<qint64> ids;
        for (const auto &r : page->rows()->rows())
            ids.append(r.conv.convId);
        return ids;
    }
    // A finger dragged over row `row` by `dx`, then lifted.
    static void swipe(ChatListRows *rows, int row, int dx)
    {
        // Starting right of the centre leaves room for a drag to the left: in a row 390 wide it
        // begins near x = 295, and a dx of -200 ends near 95, still on the row.
        const QPoint from = rows->rowRect(row).center() + QPoint(100, 0);
        rows->touchPress(from);
        // The drag grows in four moves, for -200 by way of -50, -100 and -150, and the last one
        // already stands where the finger is lifted.
        for (int step = 1; step <= 4; ++step)
            rows->touchMove(from + QPoint(dx * step / 4, 0));
        rows->touchRelease(from + QPoint(dx, 0));
    }
    static void tap(ChatListRows *rows, const QPoint &pos)
    {
        rows->touchPress(pos);
        rows->touchRelease(pos);
    }

    std::unique_ptr<AppNavigator> m_nav;
};

void MobileChatListTest::previews_data()
{
    // The column names must match the QFETCH names in previews(), which runs once for each row
    // below.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("expected");
    // Exactly as long as the limit, counted in UTF-16 units: one more character costs the tail and
    // adds "…". In the emoji row the 20th unit is the first half of a pair, so the cut falls back
    // to the 19 letters before it.
    const QString twenty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
    QTest::newRow("20 units whole") << "text" << twenty << "" << twenty;
    QTest::newRow("21 cut") << "text" << twenty + QStringLiteral("多") << "" << twenty + QStringLiteral("…");
    QTest::newRow("blanks as one") << "text" << QStringLiteral("  a \n\n b\t\tc  ") << "" << "a b c";
    // The blanks around the type are ignored when it is matched, and the address in the text gives
    // way to the label.
    QTest::newRow("media label") << " image " << "http://x/y.png" << "" << "[图片]";
    QTest::newRow("other type as stored") << "sticker" << "[表情]" << "" << "[表情]";
    // The name has its own limit of eight units, apart from that of the text: the ninth is
    // replaced by "…" before the colon.
    QTest::newRow("member name 9 units") << "text" << "好" << QStringLiteral("一二三四五六七八九")
                                         << QStringLiteral("一二三四五六七八…：好");
    QTest::newRow("member name 8 units") << "text" << "好" << QStringLiteral("一二三四五六七八")
                                         << QStringLiteral("一二三四五六七八：好");
    // Without a sender the colon goes as well, so the label stands alone.
    QTest::newRow("no sender name") << "voice" << "" << "" << "[语音]";
    // An override in the sender's name would reverse the whole row: the name goes without it.
    QTest::newRow("override in the sender's name") << "text" << "好" << QStringLiteral("\u202Egroup hi")
                                                   << QStringLiteral("group hi：好");
    // A cut never splits a surrogate pair.
    QTest::newRow("surrogate at the cut") << "text" << QString(19, QLatin1Char('a')) + QStringLiteral("😀b") << ""
                                          << QString(19, QLatin1Char('a')) + QStringLiteral("…");
}

void MobileChatListTest::previews()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QString, sender);
    QFETCH(QString, expected);
    QCOMPARE(chatpreview::buildGroupPreview(type, text, sender), expected);
}

void MobileChatListTest::mentionMark()
{
    const QString m = chatrow::kMentionMarker;
    const QColor grey = chatpreview::kPreviewGrey, red = chatrow::kBadgeRed;
    // A group row: the sender in grey, the mark in bold red, the rest without its blanks.
    QCOMPARE(chatpreview::mentionSegments(QStringLiteral("鲍勃：") + m + QStringLiteral("  明天开会")),
             (QList<PreviewSegment>{{QStringLiteral("鲍勃："), grey}, {m + " ", red, true}, {QStringLiteral("明天开会"), grey}}));
    // Nothing after a second mark shows.
    QCOMPARE(chatpreview::mentionSegments(m + QStringLiteral(" a ") + m + QStringLiteral(" b")),
             (QList<PreviewSegment>{{m + " ", red, true}, {QStringLiteral("a "), grey}}));
    QCOMPARE(chatpreview::mentionSegments(QStringLiteral("普通")), (QList<PreviewSegment>{{QStringLiteral("普通"), grey}}));

    // Through the store: a group message mentioning everyone, from a sender the group does
    // not know, shows the preview alone after the mark.
    wait(store.onGroupMessage(Json{{"convId", kGroup}, {"msgId", "8100006"}, {"fromUid", 4242}, {"toUid", 0},
                                   {"msgType", "text"}, {"payload", Json{{"content", "@所有人 开会"}, {"atList", Json::array({-1})}}},
                                   {"timestamp", kNow}}));
    ChatListPage *page = show({});
    // show() was given no conversation, so the single row is the one onGroupMessage() made in the
    // store.
    QTRY_COMPARE(page->rows()->rows().size(), 1);
    const ChatListRows::Row row = page->rows()->rows().first();
    // The mark at the very start shows that no name or number of the unknown sender was put before
    // it.
    QVERIFY2(row.preview.startsWith(m), qPrintable(row.preview));
    QCOMPARE(ChatListRows::previewRuns(row, kMe).first(), (PreviewSegment{m + " ", red, true}));
}

void MobileChatListTest::badgesAndReadMarks()
{
    Conversation mine = conv(kBobConv, ConversationType::Private, QStringLiteral("鲍勃"), 1);
    mine.lastFromUid = kMe;
    Conversation group = conv(kGroup, ConversationType::Group, QStringLiteral("测试群"), 2);
    group.lastFromUid = kMe;
    group.lastMsgStatus = QStringLiteral("read");
    Conversation theirs = conv(kCarolConv, ConversationType::Private, QStringLiteral("卡罗尔"), 3);
    theirs.lastFromUid = kCarol;
    theirs.lastMsgStatus = QStringLiteral("read");
    // A read mark comes as a run of its own before the preview "x", so more than one run means
    // there is a mark; otherwise the result is empty.
    const auto markOf = [](const Conversation &c) {
        ChatListRows::Row row;
        row.conv = c;
        row.preview = QStringLiteral("x");
        const QList<PreviewSegment> runs = ChatListRows::previewRuns(row, kMe);
        return runs.size() > 1 ? runs.first().text : QString();
    };
    mine.lastMsgStatus = QStringLiteral("read");
    QCOMPARE(markOf(mine), QStringLiteral("[已读] "));
    mine.lastMsgStatus = QStringLiteral("sent");
    QCOMPARE(markOf(mine), QStringLiteral("[未读] "));
    // A message still being sent is neither read nor unread, so it gets no mark.
    mine.lastMsgStatus = QStringLiteral("sending");
    QCOMPARE(markOf(mine), QString());
    // Both rows have the status "read" and still show no mark: one is a group, the other's last
    // message came from Carol.
    QCOMPARE(markOf(group), QString());
    QCOMPARE(markOf(theirs), QString());

    // Badges: the number up to 99, then "99+"; grey when muted, the system row's red.
    QCOMPARE(chatrow::badgeText(99), QStringLiteral("99"));
    QCOMPARE(chatrow::badgeText(100), QStringLiteral("99+"));
    QCOMPARE(chatrow::badgeText(0), QString());
    Conversation muted = theirs;
    muted.mute = true;
    QCOMPARE(ChatListRows::badgeFill(muted), chatrow::kMarkGrey);
    QCOMPARE(ChatListRows::badgeFill(theirs), chatrow::kBadgeRed);
    Conversation notices = conv(SystemConvId, ConversationType::System, QString(), 4);
    notices.mute = true;
    QCOMPARE(ChatListRows::badgeFill(notices), chatrow::kBadgeRed);
    // Index 1 is the mute action, and its label names what a tap would do, the reverse of the
    // current state. The system row has a shorter wording for switching it on.
    QCOMPARE(ChatListRows::actionsOf(notices)[1].label, QStringLiteral("关闭免打扰"));
    notices.mute = false;
    QCOMPARE(ChatListRows::actionsOf(notices)[1].label, QStringLiteral("免打扰"));
    QCOMPARE(ChatListRows::actionsOf(theirs)[1].label, QStringLiteral("开启免打扰"));
}

void MobileChatListTest::unreadCycle()
{
    QList<Conversation> convs;
    // Each conversation is a minute older than the one before, so convs[i] is listed as row i and
    // one index serves for both below.
    for (int i = 0; i < 30; ++i)
        convs.append(conv(PrivateConvId(kMe, 1000 + i), ConversationType::Private, QStringLiteral("用户%1").arg(i), i));
    ChatListPage *page = show(convs);
    ChatListRows *rows = page->rows();
    // Scrolled away first, or the return to offset 0 would prove nothing.
    rows->jumpToOffset(400);
    // Nothing unread: back to the top.
    page->controller()->scrollToFirstUnread();
    QTRY_COMPARE(rows->offset(), 0.0);
    QCOMPARE(page->cyclePosition(), -1);

    for (int i : {4, 12, 20})
        wait(store.setUnread(convs[i].convId, 1));
    // Row 20 was set last, so once its count shows, the page has taken in all three.
    QTRY_COMPARE(page->rows()->rows()[20].unread, 1);
    // A row near the end cannot reach the top of the view: with a row top of 1500 and a largest
    // offset of 1300, the list rests at 1300.
    const auto topOf = [rows](int i) { return std::min(double(rows->rowTop(i)), rows->maxExtent()); };
    // The fourth call finds no unread row after 20 and wraps round to row 4, which is position 0
    // of the cycle.
    for (int expected : {4, 12, 20, 4}) {
        page->controller()->scrollToFirstUnread();
        QTRY_COMPARE(rows->offset(), topOf(expected));
    }
    QCOMPARE(page->cyclePosition(), 0);
    // A new unread conversation restarts the cycle at the first.
    wait(store.setUnread(convs[8].convId, 3));
    // Waiting for the reset matters: a scroll before it would go on from the old position. The
    // unread rows are now 4, 8, 12 and 20, so the next two calls reach 4 and 8.
    QTRY_COMPARE(page->cyclePosition(), -1);
    page->controller()->scrollToFirstUnread();
    QTRY_COMPARE(rows->offset(), topOf(4));
    page->controller()->scrollToFirstUnread();
    QTRY_COMPARE(rows->offset(), topOf(8));
    // So does a cleared one.
    wait(store.clearUnread(convs[20].convId));
    QTRY_COMPARE(page->cyclePosition(), -1);
}

void MobileChatListTest::swipeActions()
{
    ChatListPage *page = show({conv(kBobConv, ConversationType::Private, QStringLiteral("鲍勃"), 1),
                               conv(kCarolConv, ConversationType::Private, QStringLiteral("卡罗尔"), 2)});
    ChatListRows *rows = page->rows();
    const int width = rows->viewport()->width();
    // A short swipe snaps back; a long one opens the actions over 60 % of the row.
    swipe(rows, 1, -40);
    QTRY_VERIFY(!rows->swipe()->isOpen());
    swipe(rows, 1, -200);
    QTRY_VERIFY(rows->swipe()->isSettledOpen());
    QCOMPARE(rows->swipe()->key(), QString::number(kCarolConv));
    // The drag of 200 is shorter than 60 % of a 390 wide row, which is 234, yet the row settles at
    // the full width of the actions.
    QCOMPARE(rows->swipe()->shiftOf(rows->swipe()->key()), width * 0.6);
    // Opening another row closes the first.
    swipe(rows, 0, -200);
    QTRY_VERIFY(rows->swipe()->isSettledOpen());
    QCOMPARE(rows->swipe()->key(), QString::number(kBobConv));
    // A tap elsewhere closes it and opens nothing.
    tap(rows, rows->rowRect(1).center());
    QTRY_VERIFY(!rows->swipe()->isOpen());
    // Depth 1 is the list page alone: the tap was used up by closing the row and pushed no room.
    QCOMPARE(m_nav->depth(), 1);

    // Pin: the store sorts Carol first and stores the flag.
    swipe(rows, 1, -200);
    QTRY_VERIFY(rows->swipe()->isSettledOpen());
    const QRect carol = rows->rowRect(1);
    // Three equal buttons share the 60 %, about 78 each in a 390 wide row. From the right edge
    // they are delete, mute and pin, with centres near 351, 273 and 195.
    const int actionW = int(width * 0.6 / 3);
    tap(rows, QPoint(width - 2 * actionW - actionW / 2, carol.center().y()));
    // Carol's message is older than Bob's, so only the pin can put her first. Bob is now row 1,
    // which is why the next two swipes use row 1 again.
    QTRY_COMPARE(order(page), (QList<qint64>{kCarolConv, kBobConv}));
    QVERIFY(ConversationDAO().findById(kCarolConv)->pinned);
    QTRY_VERIFY(!rows->swipe()->isOpen());
    QCOMPARE(ChatListRows::actionsOf(page->rows()->rows()[0].conv)[0].label, QStringLiteral("取消置顶"));

    // Mute.
    swipe(rows, 1, -200);
    QTRY_VERIFY(rows->swipe()->isSettledOpen());
    tap(rows, QPoint(width - actionW - actionW / 2, rows->rowRect(1).center().y()));
    QTRY_VERIFY(ConversationDAO().findById(kBobConv)->mute);
    QTRY_VERIFY(page->rows()->rows()[1].conv.mute);

    // Delete: gone at once, without a question, with its messages.
    seedBobMessage();
    swipe(rows, 1, -200);
    QTRY_VERIFY(rows->swipe()->isSettledOpen());
    tap(rows, QPoint(width - actionW / 2, rows->rowRect(1).center().y()));
    QTRY_COMPARE(order(page), QList<qint64>{kCarolConv});
    // No dialog is open, so the deletion did not wait for an answer.
    QVERIFY(!m_nav->topModal());
    QVERIFY(!ConversationDAO().findById(kBobConv));
    QVERIFY(!stored(QStringLiteral("8100030")));
}

void MobileChatListTest::reconnectTitle()
{
    ChatListPage *page = show({});
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("消息"));
    QVERIFY(page->reconnectLabel()->isHidden());
    store.setConnecting(false);
    store.setConnected(false);
    QTRY_COMPARE(page->titleLabel()->text(), QStringLiteral("未连接"));
    QVERIFY(page->reconnectLabel()->isVisible());
    // "点我重连" connects again: the title goes through "正在连接…" back to "消息".
    QTest::mouseClick(page->reconnectLabel(), Qt::LeftButton);
    // Connecting to the test server takes a real round trip, so the wait is longer than the five
    // seconds QTRY_COMPARE allows by default.
    QTRY_COMPARE_WITH_TIMEOUT(page->titleLabel()->text(), QStringLiteral("消息"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 15000);
    QVERIFY(page->reconnectLabel()->isHidden());
}

void MobileChatListTest::plusMenu()
{
    ChatListPage *page = show({});
    // The second round shows that closing by the button leaves the page able to open the menu
    // again.
    for (int round = 0; round < 2; ++round) {
        page->plusButton()->click();
        QVERIFY(page->plusMenu());
        // Pressing the plus button again closes it and does not reopen it.
        page->plusButton()->click();
        QVERIFY(!page->plusMenu());
    }
    // A touch outside the card closes it and goes no further.
    page->plusButton()->click();
    // The QPointer turns null when the menu is destroyed, which is how the checks below see it
    // close. A plain pointer would dangle.
    QPointer<mobile::ChatListPlusMenu> menu = page->plusMenu();
    QVERIFY(menu);
    const QRect card = menu->cardRect();
    QCOMPARE(card.width(), 130);
    // QRect::right() is left + width - 1, so one is added: a card 130 wide starting at 248 has
    // right() 377 and ends at 378, 12 short of the window's 390.
    QCOMPARE(card.right() + 1, 390 - 12);
    QCOMPARE(card.top(), page->plusButton()->mapTo(m_nav.get(), QPoint(0, 0)).y() + 48);
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(100, 400));
    QTRY_VERIFY(!menu);
    QCOMPARE(m_nav->depth(), 1);

    // Each entry closes the menu and pushes its page.
    const QList<const char *> pages{"CreateGroupPage", "AddFriendPage", "ScanQRCodePage"};
    // The names stand in the order of the menu's entries, as i picks both. The pop at the end
    // brings the depth back to 1 for the next entry.
    for (int i = 0; i < pages.size(); ++i) {
        page->plusButton()->click();
        menu = page->plusMenu();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(i).center());
        QTRY_VERIFY(!menu);
        QCOMPARE(m_nav->depth(), 2);
        QCOMPARE(m_nav->currentPage()->metaObject()->className(), pages[i]);
        m_nav->pop();
    }
}

void MobileChatListTest::rowsOpenTheirPages()
{
    ChatListPage *page = show({conv(kBobConv, ConversationType::Private, QStringLiteral("鲍勃"), 1),
                               conv(kGroup, ConversationType::Group, QStringLiteral("测试群"), 2),
                               conv(SystemConvId, ConversationType::System, QString(), 3)});
    ChatListRows *rows = page->rows();
    for (int i = 0; i < 2; ++i) {
        tap(rows, rows->rowRect(i).center());
        QTRY_COMPARE(m_nav->depth(), 2);
        auto *room = qobject_cast<mobile::ChatRoomPage *>(m_nav->currentPage());
        QVERIFY(room);
        m_nav->pop();
        QTRY_COMPARE(m_nav->depth(), 1);
    }
    // Compared as a difference, so calls counted before this point do not matter. Opening the
    // notices must add exactly one.
    const int readAlls = m_notify.readAlls;
    tap(rows, rows->rowRect(2).center());
    QTRY_COMPARE(m_nav->depth(), 2);
    QVERIFY(qobject_cast<mobile::SystemNotifyPage *>(m_nav->currentPage()));
    QCOMPARE(m_notify.readAlls, readAlls + 1);
    m_nav->pop();
    // The search entry opens the global search.
    QTest::mouseClick(page->searchEntry(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<mobile::GlobalSearchPage *>(m_nav->currentPage()));
}

void MobileChatListTest::notificationBanner()
{
    // Must be set before show(): the banner is expected at once, with no wait and no lifecycle
    // event.
    g_granted = false;
    ChatListPage *page = show({});
    QVERIFY(page->banner()->isVisible());
    g_settingsOpened = 0;
    page->banner()->findChild<QAbstractButton *>(QStringLiteral("bannerOpen"))->click();
    QCOMPARE(g_settingsOpened, 1);
    // Granted in the settings: gone when the app returns to the foreground.
    g_granted = true;
    // The permission is already granted here, yet the banner stays: pausing does not update it,
    // only the return to the foreground does.
    AppLifecycleNotifier::instance().didChangeAppLifecycleState(QStringLiteral("paused"));
    QVERIFY(page->banner()->isVisible());
    AppLifecycleNotifier::instance().didChangeAppLifecycleState(QStringLiteral("resumed"));
    QVERIFY(page->banner()->isHidden());
}

// A group renamed while the client was away shows its new name, and after a fresh sign-in
// (no members cached) the last sender's name comes back without opening the room.
void MobileChatListTest::groupRowsFollowTheStores()
{
    grouptest::putGroup(m_server, kGroup, QStringLiteral("新名字"), kMe, {kMe, kCarol});
    GroupStore::instance().clear(); // a fresh sign-in: nothing cached
    wait(GroupStore::instance().preload());
    // getGroup() may still give null while this is polled. The empty Json then makes the
    // comparison fail and be tried again instead of dereferencing null.
    QTRY_COMPARE(json::str(GroupStore::instance().getGroup(kGroup) ? *GroupStore::instance().getGroup(kGroup) : Json(), "name"),
                 QStringLiteral("新名字"));
    // Makes sure the premise holds: with members already cached, the sender's name below would not
    // show that the page fetches it.
    QVERIFY(GroupStore::instance().getMembers(kGroup).isEmpty());
    Conversation c = conv(kGroup, ConversationType::Group, QStringLiteral("旧名字"), 1);
    c.lastFromUid = kCarol;
    ChatListPage *page = show({c});
    QTRY_COMPARE(page->rows()->rows().size(), 1);
    // The stored row still carries the old name, so the title must have come from GroupStore.
    QCOMPARE(page->rows()->rows().first().title, QStringLiteral("新名字"));
    const QString carol = json::str(*m_server.userById(kCarol), "nickname");
    // With an empty nickname the expected text below would be only the colon and the message, and
    // the check would say nothing about the name.
    QVERIFY(!carol.isEmpty());
    // Polled because the members are not cached when the page opens, so the name can appear only
    // after they arrive.
    QTRY_COMPARE(page->rows()->rows().first().preview, carol + QStringLiteral("：你好"));
}

JIXUN_TEST_MAIN(MobileChatListTest)
#include "mobile_chat_list_test.moc"
