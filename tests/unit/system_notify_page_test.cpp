// The desktop system-notice list on a real database and the local test server: pages of 30
// as the list nears its end, failing reads, arrivals at the top, the card's parsing (title,
// links, images) and the clicks on links and pictures; the demo's notices once per device.
#include "chat_store_fixture.h"
#include "desktop_stand_ins.h"

#include "core/media/image_decoder.h"
#include "core/store/system_notice_feed.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "widgets/full_text_view.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/pc/full_image_gallery_view_pc.h"

#include <QLabel>
#include <QScrollBar>
#include <QSqlQuery>

using namespace chattest;

namespace {

// Fixed start of the seeded times: notice i is stamped i hours after it, so n0 stands exactly here
// and n2 is 7200000 ms later. The notice pushed in arrivalsAndUnread takes the current time
// instead, which puts it ahead of the seeded ones.
const qint64 kBase = 1700000000000;

// n stored notices, an hour apart, oldest first.
void seedNotices(int n)
{
    // The conversation's row is written even for n = 0; linkAndPictureClicks and
    // showAllOpensTheWholeText count on that and then store a single message of their own behind
    // it.
    Conversation c;
    c.convId = SystemConvId;
    c.ownerUid = kMe;
    c.type = ConversationType::System;
    c.name = QStringLiteral("系统通知");
    storeRows([n, c] {
        DBHelper::instance().withLock([n, c] {
            ConversationDAO().insertOrReplace(c);
            for (int i = 0; i < n; ++i) {
                const Json payload{{"title", json::toStd(QStringLiteral("通知 %1").arg(i))}, {"content", "内容"},
                                   {"images", Json::array()}};
                // Ids and times rise together, so the newest of n notices is n(n-1): for 75 that
                // is n74, which paging() expects first. Times must stay distinct, because paging()
                // checks that they strictly fall from one item to the next.
                MessageDAO().insert(MessageModel(QStringLiteral("n%1").arg(i), SystemConvId, 0, 0,
                                                 QStringLiteral("system_global"), json::dumpString(payload),
                                                 kBase + i * 3600000LL, QStringLiteral("read")));
            }
        });
    });
}

} // namespace

// Each test seeds rows on the reset store, opens the page in a navigator of its own, and then
// drives it through its list (scrolling, clicks, geometry) while checking its feed (items, flags,
// number of reads). The payload, link and long-notice tests need no page: they build a card or
// call the link finder directly.
class SystemNotifyPageTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
    }
    void init() { reset(); }
    // Runs after each test and each data row, also when a check failed halfway. The page reader is
    // global and the one set by failingReads refers to a local of that test, so it has to be
    // dropped here before another page opens.
    void cleanup()
    {
        SystemNoticeFeed::setPageReader({});
        m_nav.reset();
    }

    void paging_data();
    void paging();
    void failingReads();
    void arrivalsAndUnread();
    void payloads_data();
    void payloads();
    void links_data();
    void links();
    void linkAndPictureClicks();
    void longNoticeShowsItsStart_data();
    void longNoticeShowsItsStart();
    void showAllOpensTheWholeText();
    void demoNoticesOncePerDevice();
    void thinBarBesideTheRows_data();
    void thinBarBesideTheRows();

private:
    // Gives back the page once it has left "loading", or after 5 s at the latest. The outcome of
    // the wait is ignored on purpose of the callers' checks: "failed" is a valid end for
    // failingReads, so a test that needs the list checks stateName() itself. The fixed window size
    // keeps the layout, and with it what overflows, the same from run to run.
    SystemNotifyPagePC *open()
    {
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(980, 720);
        auto *page = new SystemNotifyPagePC(SystemConvId);
        m_nav->replaceAll(page);
        m_nav->show();
        (void)QTest::qWaitFor([page] { return page->stateName() != QLatin1String("loading"); }, 5000);
        return page;
    }
    // Scrolls the list to `fromEnd` px above its end.
    static void scrollTo(SystemNotifyPagePC *page, int fromEnd)
    {
        // Going to the top first makes the second jump a real move even when the list already
        // stands at the target, as on the repeated scrollTo(page, 0) in failingReads. With an
        // extent of 5000 and fromEnd 80 the list ends at offset 4920.
        SystemNoticeListView *list = page->list();
        list->jumpToOffset(0);
        list->jumpToOffset(list->maxExtent() - fromEnd);
    }
    std::unique_ptr<AppNavigator> m_nav;
};

void SystemNotifyPageTest::paging_data()
{
    QTest::addColumn<int>("stored");
    // Running totals, not page sizes: 75 notices come as 30, 30 and 15, hence 30, 60, 75. The 12
    // fit in one short page, so the scrolling loop in paging() does not run for them.
    QTest::addColumn<QList<int>>("pages"); // items after each page
    QTest::newRow("12") << 12 << QList<int>{12};
    QTest::newRow("75") << 75 << QList<int>{30, 60, 75};
}

void SystemNotifyPageTest::paging()
{
    QFETCH(int, stored);
    QFETCH(QList<int>, pages);
    seedNotices(stored);
    SystemNotifyPagePC *page = open();
    SystemNoticeFeed *feed = page->feed();
    QCOMPARE(page->stateName(), QStringLiteral("list"));
    QCOMPARE(feed->items().size(), pages.first());
    QCOMPARE(feed->items().first().msgId, QStringLiteral("n%1").arg(stored - 1)); // newest first
    for (int i = 1; i < pages.size(); ++i) {
        // More than 80 px from the end nothing loads; within 80 px the next page does.
        scrollTo(page, 81);
        // Gives a load that should not have started the time to show itself; without the wait the
        // count would be compared before it could change.
        QTest::qWait(50);
        QCOMPARE(feed->items().size(), pages[i - 1]);
        scrollTo(page, 80);
        // Checked right after the jump, with no wait between: the load has to begin within the
        // scroll itself and finish later, or the spinner row could not be measured.
        QVERIFY(feed->isLoadingMore()); // the spinner row shows meanwhile
        // The index one past the last notice is the footer row, here 30 and later 60.
        QCOMPARE(page->list()->rowHeight(int(feed->items().size())),
                 SystemNoticeListView::FooterSpinnerHeight + SystemNoticeListView::ListBottom);
        QTRY_COMPARE(feed->items().size(), pages[i]);
    }
    // Leaves room for a surplus read, which would otherwise be missed by the count of reads below.
    QTest::qWait(100);
    QVERIFY(!feed->hasMore());
    // For 75 notices three reads are expected: the third brings only 15, and that short page ends
    // the paging without a further, empty read.
    QCOMPARE(feed->pageReads(), stored < 30 ? 1 : int(pages.size()));
    QCOMPARE(feed->items().size(), stored);
    // The comparison is strict, so a notice read twice where two pages meet fails it as well as a
    // wrong order.
    for (int i = 1; i < feed->items().size(); ++i)
        QVERIFY(feed->items()[i - 1].timestamp > feed->items()[i].timestamp);
    // The last row is 8 px of space.
    QCOMPARE(page->list()->rowHeight(stored),
             SystemNoticeListView::FooterEndHeight + SystemNoticeListView::ListBottom);
}

void SystemNotifyPageTest::failingReads()
{
    seedNotices(75);
    int failures = 1;
    // The counter is captured by reference so that the test can arm another failure later by
    // setting it to 1 again. Each throw uses one up, and the read after it goes to the real
    // database.
    SystemNoticeFeed::setPageReader([&failures](qint64 convId, std::optional<qint64> before, int limit) {
        if (failures > 0) {
            --failures;
            throw DbError("disk I/O error");
        }
        // No `before` means the first page, taken from the tail of the conversation; older pages
        // are read up to the given position.
        return before ? MessageDAO().loadBeforeSeq(convId, *before, limit) : MessageDAO().loadTail(convId);
    });
    // The first page fails: no endless spinner, and a click retries.
    SystemNotifyPagePC *page = open();
    QCOMPARE(page->stateName(), QStringLiteral("failed"));
    QLabel *retry = nullptr;
    for (QLabel *l : page->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("加载失败，点击重试"))
            retry = l;
    QVERIFY(retry && retry->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    // Compared without waiting, so the retry has to have read its page by the time the click
    // returns.
    QCOMPARE(page->stateName(), QStringLiteral("list"));
    QCOMPARE(page->feed()->items().size(), 30);

    // An older page fails: the flags clear and the next scroll to the end tries again.
    failures = 1;
    scrollTo(page, 0);
    QTRY_VERIFY(!page->feed()->isLoadingMore());
    QCOMPARE(page->feed()->items().size(), 30);
    // Had the failure cleared this flag, the list would pass for complete and the next scroll
    // would have nothing to load.
    QVERIFY(page->feed()->hasMore());
    scrollTo(page, 0);
    QTRY_COMPARE(page->feed()->items().size(), 60);
}

void SystemNotifyPageTest::arrivalsAndUnread()
{
    seedNotices(3);
    wait(store.loadLocalCache());
    wait(store.setUnread(SystemConvId, 5));
    SystemNotifyPagePC *page = open();
    // The 5 has to be cleared before the push below: a clear that came later could wipe out the
    // new notice's count too, and the final 1 would not be reached.
    QTRY_COMPARE(store.getUnread(SystemConvId), qint64(0));
    QCOMPARE(page->feed()->items().size(), 3);
    // A notice pushed while the list is open shows at once at the top; the unread count
    // still grows, as the list clears it only when it opens.
    pushSystemNotice(m_server,
                     Json{{"title", "新版本发布"}, {"content", "快来体验"}, {"images", Json::array()},
                          {"timestamp", QDateTime::currentMSecsSinceEpoch()}},
                     kMe);
    QTRY_COMPARE(page->feed()->items().size(), 4);
    QCOMPARE(SystemNotice::fromPayload(page->feed()->items().first().payload).title, QStringLiteral("新版本发布"));
    QCOMPARE(page->list()->card(0)->shownTitle(), QStringLiteral("新版本发布"));
    // Exactly 1, counted up from the cleared 0: the 5 from before the opening has not come back,
    // and the arrival itself did not clear the count.
    QTRY_COMPARE(store.getUnread(SystemConvId), qint64(1));
}

void SystemNotifyPageTest::payloads_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QList<bool>>("clickable"); // one per image cell
    QTest::newRow("blank title") << R"({"title":"   ","content":"  你好  "})" << "系统通知" << "你好" << QList<bool>{};
    QTest::newRow("empty object") << "{}" << "系统通知" << "" << QList<bool>{};
    QTest::newRow("not json") << "garbage" << "系统通知" << "" << QList<bool>{};
    QTest::newRow("not an object") << "[1,2]" << "系统通知" << "" << QList<bool>{};
    // One entry that is not a text voids the whole list: the second address would be good by
    // itself, yet no cell is expected.
    QTest::newRow("images not all texts") << R"({"title":"t","images":[1,"http://a.com/b.png"]})" << "t" << ""
                                          << QList<bool>{};
    // Notice images are the server's content: only web addresses are loaded.
    QTest::newRow("image kinds")
        << R"({"title":"t","images":["https://a.com/x.png","HTTP://A.COM/y.png","ftp://a.com/z.png","C:\\pics\\a.png","/etc/passwd","http://"]})"
        << "t" << "" << QList<bool>{true, true, false, false, false, false};
}

void SystemNotifyPageTest::payloads()
{
    QFETCH(QString, payload);
    QFETCH(QList<bool>, clickable);
    // The time is built from a local date and clock time, so the text compared at the end holds in
    // any time zone.
    const MessageModel m(QStringLiteral("p"), SystemConvId, 0, 0, QStringLiteral("system_global"), payload,
                         QDateTime(QDate(2024, 3, 5), QTime(9, 7)).toMSecsSinceEpoch(), QStringLiteral("read"));
    const SystemNoticeCard card(m, 600, false);
    QTEST(card.notice().title, "title");
    QTEST(card.notice().content, "content");
    QCOMPARE(card.notice().images.size(), clickable.size());
    for (int i = 0; i < clickable.size(); ++i) {
        QCOMPARE(card.isCellClickable(i), clickable[i]);
        const auto hit = card.hitTest(card.cellRect(i).center());
        QCOMPARE(hit.kind == SystemNoticeCard::HitKind::Image, clickable[i]);
    }
    QCOMPARE(card.timeText(), QStringLiteral("2024-03-05  09:07"));
}

void SystemNotifyPageTest::links_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("firstStart");
    QTest::newRow("query, then a space") << "详情 https://example.com/a?x=1&y=2 欢迎反馈"
                                         << QStringList{"https://example.com/a?x=1&y=2"} << 3;
    QTest::newRow("any case, ends at a line break") << "HTTP://A.COM/x\n下一行" << QStringList{"HTTP://A.COM/x"} << 0;
    QTest::newRow("two") << "a http://x.com b https://y.com" << QStringList{"http://x.com", "https://y.com"} << 2;
    // The full-width space ends an address like a plain one does, and the address needs no blank
    // before it.
    QTest::newRow("ideographic space") << QStringLiteral("见http://x.com/p\u3000后") << QStringList{"http://x.com/p"} << 1;
    QTest::newRow("other schemes") << "ftp://x.com www.x.com" << QStringList{} << -1;
}

void SystemNotifyPageTest::links()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QFETCH(int, firstStart);
    QStringList got;
    const QList<SystemNotice::Link> found = SystemNotice::links(text);
    for (const SystemNotice::Link &l : found) {
        QCOMPARE(text.mid(l.start, l.end - l.start), l.url);
        got << l.url;
    }
    QCOMPARE(got, links);
    if (!found.isEmpty())
        QCOMPARE(found.first().start, firstStart);
}

void SystemNotifyPageTest::linkAndPictureClicks()
{
    seedNotices(0);
    const QString picture = m_server.baseUrl() + QStringLiteral("/media/notice-7.png");
    const Json payload{{"title", "带图通知"},
                       {"content", "详情 https://example.com/n?id=1 欢迎"},
                       {"images", Json{json::toStd(picture), "ftp://example.com/a.png"}}};
    storeMessage(MessageModel(QStringLiteral("pic"), SystemConvId, 0, 0, QStringLiteral("system_global"),
                              json::dumpString(payload), kBase, QStringLiteral("read")));
    // Drops what earlier tests opened, since the list is compared as a whole below.
    testsupport::clearOpened();
    SystemNotifyPagePC *page = open();
    SystemNoticeListView *list = page->list();
    SystemNoticeCard *card = list->card(0);
    // A card's rectangles count from its own corner; a click in the viewport needs the row's
    // corner added.
    const QPoint row = list->rowRect(0).topLeft();

    // The link: the first point of the content that hits it.
    QPoint onLink;
    // Probes the first line of the content every 2 px, 8 px below its top, so the test does not
    // depend on the font's widths.
    for (int x = card->contentRect().left(); x < card->contentRect().right() && onLink.isNull(); x += 2)
        if (card->hitTest(QPoint(x, card->contentRect().top() + 8)).kind == SystemNoticeCard::HitKind::Link)
            onLink = QPoint(x, card->contentRect().top() + 8);
    QVERIFY(!onLink.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row + onLink);
    // Handed to the desktop's opener (its stand-in), once.
    QTRY_COMPARE(testsupport::opened(), QStringList{QStringLiteral("https://example.com/n?id=1")});

    // The picture loads from the server; a click opens the viewer on it.
    const int px = int(std::ceil(card->cellRect(0).width() * list->devicePixelRatioF()));
    QTRY_VERIFY_WITH_TIMEOUT(!ImageDecoder::instance().cached(picture, QSize(px, px)).isNull(), 10000);
    // The ftp cell does nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row + card->cellRect(1).center());
    // This check has to come before the click on the good picture, after which a viewer exists
    // anyway.
    QTest::qWait(50);
    QVERIFY(!m_nav->findChild<FullImageGalleryViewPC *>());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row + card->cellRect(0).center());
    FullImageGalleryViewPC *viewer = nullptr;
    QTRY_VERIFY((viewer = m_nav->findChild<FullImageGalleryViewPC *>()));
    // The viewer gets both addresses, also the ftp one whose cell takes no click, so its indexes
    // match those of the cells.
    QCOMPARE(viewer->count(), 2);
    QCOMPARE(viewer->index(), 0);
    QVERIFY(viewer->heroTag(0).startsWith(QStringLiteral("sys_pc_")));
}

void SystemNotifyPageTest::longNoticeShowsItsStart_data()
{
    QTest::addColumn<bool>("phone");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    // 1 << 20 is 1048576 characters without a place to break a line. The "short lines" row strains
    // the other limit: few characters to a line, but 100000 lines.
    const QString mega(1 << 20, u'字');
    QTest::newRow("desktop: a megabyte without a blank") << false << mega << mega;
    QTest::newRow("phone: a megabyte without a blank") << true << mega << mega;
    QTest::newRow("phone: short lines") << true << QStringLiteral("标题 ").repeated(100000)
                                        << QStringLiteral("行\n").repeated(100000);
    // The address that the cut goes through is no link.
    QTest::newRow("desktop: cut inside a link") << false << QStringLiteral("标题")
                                                << QStringLiteral("见 https://example.com/") + QString(1 << 16, u'p');
}

void SystemNotifyPageTest::longNoticeShowsItsStart()
{
    QFETCH(bool, phone);
    QFETCH(QString, title);
    QFETCH(QString, content);
    const Json payload{{"title", json::toStd(title)}, {"content", json::toStd(content)}};
    const MessageModel m(QStringLiteral("big"), SystemConvId, 0, 0, QStringLiteral("system_global"),
                         json::dumpString(payload), kBase, QStringLiteral("read"));
    const SystemNoticeCard::Look look = phone ? SystemNoticeCard::Look::mobile() : SystemNoticeCard::Look();
    const SystemNoticeCard card(m, phone ? 390 : 600, false, look);
    // The title keeps to its lines, the content to a bubble's: the card is a page tall at most.
    QVERIFY(card.shownTitle().count(u'\n') < look.titleLines);
    QVERIFY(card.isContentCut());
    QVERIFY(card.shownContent().size() <= TextTokenizer::ShownUnits);
    // What is shown is an unchanged beginning of the content, with no mark added at the cut.
    QVERIFY(content.startsWith(card.shownContent()));
    QVERIFY2(card.height() < 3000, qPrintable(QString::number(card.height())));
    const QPoint more = card.showAllRect().center();
    QCOMPARE(card.hitTest(more).kind, SystemNoticeCard::HitKind::ShowAll);
    for (int x = card.contentRect().left(); x < card.contentRect().right(); x += 4)
        QVERIFY(card.hitTest(QPoint(x, card.contentRect().top() + 8)).kind != SystemNoticeCard::HitKind::Link);
}

void SystemNotifyPageTest::showAllOpensTheWholeText()
{
    seedNotices(0);
    const QString content = QStringLiteral("开头") + QString(1 << 20, u'x');
    const Json payload{{"title", "长通知"}, {"content", json::toStd(content)}};
    storeMessage(MessageModel(QStringLiteral("long"), SystemConvId, 0, 0, QStringLiteral("system_global"),
                              json::dumpString(payload), kBase, QStringLiteral("read")));
    SystemNotifyPagePC *page = open();
    SystemNoticeListView *list = page->list();
    SystemNoticeCard *card = list->card(0);
    QVERIFY(card->isContentCut());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).topLeft() + card->showAllRect().center());
    FullTextView *whole = nullptr;
    QTRY_VERIFY((whole = m_nav->findChild<FullTextView *>()));
    // The whole text has to arrive, 2 + 1048576 = 1048578 characters, not just the part the card
    // shows.
    QTRY_COMPARE(whole->textLength(), content.size());
}

void SystemNotifyPageTest::demoNoticesOncePerDevice()
{
    // Counts the stored rows, not the items of a page, as none is open here. A query that yields
    // no row gives -1, which matches none of the expected counts.
    const auto noticeCount = [] {
        QSqlQuery q(DBHelper::instance().database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM im_message_local WHERE conv_id = %1").arg(SystemConvId));
        return q.next() ? q.value(0).toInt() : -1;
    };
    // Waits for the link to go down before waiting for it to be up; otherwise the second wait
    // could pass at once on the old link, before the server had a new one to answer.
    const auto relink = [this] {
        m_server.dropSockets(kMe);
        QTRY_VERIFY_WITH_TIMEOUT(!WSClient::instance().isReady(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 15000);
    };
    m_server.setDemo(true);
    noteDemoSignIn(m_server, kMe, QStringLiteral("device-a"));
    relink();
    QTRY_COMPARE_WITH_TIMEOUT(noticeCount(), 75, 10000);
    // Another link of the same device, or its sign-in again: nothing more.
    noteDemoSignIn(m_server, kMe, QStringLiteral("device-a"));
    relink();
    // Nothing signals that no notice is coming, so a fixed time is given for surplus ones to be
    // stored before the count is compared.
    QTest::qWait(300);
    QCOMPARE(noticeCount(), 75);
    // A new device gets them.
    noteDemoSignIn(m_server, kMe, QStringLiteral("device-b"));
    relink();
    // The second device's 75 come on top of the first one's for the same user: 75 + 75 = 150.
    QTRY_COMPARE_WITH_TIMEOUT(noticeCount(), 150, 10000);
    // The server serves the tests that follow too, so the demo must not stay on.
    m_server.setDemo(false);
}

void SystemNotifyPageTest::thinBarBesideTheRows_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("two fit") << 2 << false;
    QTest::newRow("forty overflow") << 40 << true;
}

// The thin bar shows once the cards overflow and takes its 6 px beside them, never over them;
// showing it neither moves the list off the newest notice nor reads as a scroll to the end.
void SystemNotifyPageTest::thinBarBesideTheRows()
{
    QFETCH(int, stored);
    QFETCH(bool, overflows);
    seedNotices(stored);
    SystemNotifyPagePC *page = open();
    QCOMPARE(page->stateName(), QStringLiteral("list"));
    SystemNoticeListView *list = page->list();
    QScrollBar *bar = list->verticalScrollBar();
    QTRY_COMPARE(bar->isVisible(), overflows);
    const int barWidth = overflows ? 6 : 0;
    QCOMPARE(bar->isVisible() ? bar->width() : 0, barWidth);
    // The viewport gives up exactly the bar's width: 6 px with forty notices, nothing with two.
    QCOMPARE(list->viewport()->width(), list->width() - barWidth);
    // QRect::right() is the last column inside the rectangle, so one more is the first column
    // beside it: the bar neither overlaps the rows nor leaves a gap.
    if (overflows)
        QCOMPARE(bar->mapTo(list, QPoint(0, 0)).x(), list->viewport()->geometry().right() + 1);
    QCOMPARE(bar->value(), 0);
    // With forty stored, ten more wait behind the first page, so a scroll to the end wrongly taken
    // from the bar's appearance would show as a second read.
    QCOMPARE(page->feed()->pageReads(), 1);
}

JIXUN_TEST_MAIN(SystemNotifyPageTest)
#include "system_notify_page_test.moc"
