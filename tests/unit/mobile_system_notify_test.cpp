// The mobile system-notice page on a real database and the local test server: oldest first
// under date labels, older pages of 30 from the top until an empty one, arrivals appended,
// the unread count cleared on opening.
#include "chat_store_fixture.h"

#include "core/store/system_notice_feed.h"
#include "features/chat/system_notify_page.h"
#include "features_desktop/chat/system_notice_card.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"

#include <QRegularExpression>
#include <QTcpServer>

using namespace chattest;
using mobile::SystemNotifyPage;

namespace {

const qint64 kBase = 1700000000000;

void seedNotices(int n)
{
    Conversation c;
    c.convId = SystemConvId;
    c.ownerUid = kMe;
    c.type = ConversationType::System;
    c.name = QStringLiteral("系统通知");
    storeRows([n, c] {
        DBHelper::instance().withLock([n, c] {
            ConversationDAO().insertOrReplace(c);
            for (int i = 0; i < n; ++i) {
                const Json payload{{"title", json::toStd(QStringLiteral("通知 %1").arg(i))}, {"content", "内容"}};
                MessageDAO().insert(MessageModel(QStringLiteral("n%1").arg(i), SystemConvId, 0, 0,
                                                 QStringLiteral("system_global"), json::dumpString(payload),
                                                 kBase + i * 3600000LL, QStringLiteral("read")));
            }
        });
    });
}

} // namespace

class MobileSystemNotifyTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        DialogOverlay::setAnimationsEnabled(false);
    }
    void init() { reset(); }
    void cleanup() { m_nav.reset(); }

    void paging_data();
    void paging();
    void dateLabels_data();
    void dateLabels();
    void arrivalsAndUnread();
    void phoneCards();

private:
    SystemNotifyPage *open()
    {
        m_nav = std::make_unique<AppNavigator>();
        m_nav->resize(390, 844);
        auto *page = new SystemNotifyPage(SystemConvId);
        m_nav->replaceAll(page);
        m_nav->show();
        (void)QTest::qWaitFor([page] { return page->stateName() != QLatin1String("loading"); }, 5000);
        return page;
    }
    static void scrollToTop(SystemNotifyPage *page)
    {
        auto *list = page->list();
        list->jumpToOffset(list->maxExtent());
        list->jumpToOffset(0);
    }
    std::unique_ptr<AppNavigator> m_nav;
};

void MobileSystemNotifyTest::paging_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("pages"); // items after each read
    QTest::addColumn<int>("reads");        // database reads in all
    QTest::newRow("12") << 12 << QList<int>{12} << 1;
    QTest::newRow("75") << 75 << QList<int>{30, 60, 75, 75} << 4;
}

void MobileSystemNotifyTest::paging()
{
    QFETCH(int, stored);
    QFETCH(QList<int>, pages);
    seedNotices(stored);
    SystemNotifyPage *page = open();
    SystemNoticeFeed *feed = page->feed();
    QCOMPARE(page->stateName(), QStringLiteral("list"));
    QCOMPARE(feed->items().size(), pages.first());
    QTest::qWait(300);
    QCOMPARE(feed->pageReads(), 1); // opened on the newest without reading older ones
    auto *list = page->list();
    QCOMPARE(list->offset(), list->maxExtent());
    // Oldest first: a date row, then the oldest card read; the newest is on screen.
    const auto &rows = list->rows();
    QVERIFY(rows.first().date);
    QCOMPARE(feed->items()[rows[1].item].msgId, QStringLiteral("n%1").arg(stored - pages.first()));
    QCOMPARE(feed->items()[rows.last().item].msgId, QStringLiteral("n%1").arg(stored - 1));
    QVERIFY(list->rowRect(int(rows.size()) - 1).bottom() <= list->viewport()->height());
    for (int i = 1; i < pages.size(); ++i) {
        // The card at the top before the older page stays where it was.
        const QString top = rows[1].msgId;
        list->jumpToOffset(0);
        const int topY = list->rowRect(1).top();
        QTRY_COMPARE(feed->pageReads(), i + 1);
        QTRY_VERIFY(!feed->isLoadingMore());
        QCOMPARE(feed->items().size(), pages[i]);
        if (pages[i] > pages[i - 1]) {
            int at = -1;
            for (int r = 0; r < rows.size(); ++r)
                if (rows[r].msgId == top)
                    at = r;
            QVERIFY(at > 1);
            QCOMPARE(list->rowRect(at).top(), topY);
        }
    }
    // Paging has ended: the top reads nothing more.
    QTRY_VERIFY(!feed->hasMore());
    scrollToTop(page);
    QTest::qWait(50);
    QFETCH(int, reads);
    QCOMPARE(feed->pageReads(), reads);
}

void MobileSystemNotifyTest::dateLabels_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("label");
    const QDateTime now(QDate(2026, 3, 7), QTime(15, 0));
    const QDateTime midnight = now.date().startOfDay();
    QTest::newRow("a minute after midnight") << midnight.addSecs(60) << "今天";
    QTest::newRow("midnight itself") << midnight << "昨天";
    QTest::newRow("yesterday morning") << midnight.addSecs(-86399) << "昨天";
    QTest::newRow("a day before midnight") << midnight.addSecs(-86400) << "2026-03-06";
    QTest::newRow("other year") << QDateTime(QDate(2023, 12, 31), QTime(9, 5)) << "2023-12-31";
}

void MobileSystemNotifyTest::dateLabels()
{
    QFETCH(QDateTime, at);
    const QDateTime now(QDate(2026, 3, 7), QTime(15, 0));
    QTEST(SystemNotifyPage::dateLabel(at.toMSecsSinceEpoch(), now), "label");
}

void MobileSystemNotifyTest::arrivalsAndUnread()
{
    seedNotices(3);
    wait(store.loadLocalCache());
    wait(store.setUnread(SystemConvId, 5));
    SystemNotifyPage *page = open();
    QTRY_COMPARE(store.getUnread(SystemConvId), qint64(0));
    QCOMPARE(page->feed()->items().size(), 3);
    pushSystemNotice(m_server,
                     Json{{"title", "新版本发布"}, {"content", "快来体验"}, {"timestamp", QDateTime::currentMSecsSinceEpoch()}},
                     kMe);
    QTRY_COMPARE(page->feed()->items().size(), 4);
    // Appended at the end, under today's label.
    const auto &rows = page->list()->rows();
    QVERIFY(!rows.last().date);
    QCOMPARE(SystemNotice::fromPayload(page->feed()->items()[rows.last().item].payload).title,
             QStringLiteral("新版本发布"));
    QCOMPARE(rows[rows.size() - 2].label, QStringLiteral("今天"));
    // The day is in the date row: the card shows only the time.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$"))
                .match(page->list()->card(int(rows.size()) - 1)->timeText())
                .hasMatch());
}

// The phone's cards: no badge, title at the card's inner edge, 6 px between tiles, 16 px
// after each date's cards; a tile whose picture is still coming turns.
void MobileSystemNotifyTest::phoneCards()
{
    QTcpServer silent; // accepts and never answers: the picture stays on its way
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/a.png").arg(silent.serverPort());
    seedNotices(1);
    const Json payload{{"title", "图片通知"}, {"content", "看图"}, {"images", Json::array({json::toStd(url), json::toStd(url)})}};
    storeMessage(MessageModel(QStringLiteral("img"), SystemConvId, 0, 0, QStringLiteral("system_global"),
                              json::dumpString(payload), kBase + 86400000LL * 3, QStringLiteral("read")));
    SystemNotifyPage *page = open();
    QCOMPARE(page->stateName(), QStringLiteral("list"));
    const auto &rows = page->list()->rows();
    QCOMPARE(rows.size(), 4); // two dates, one card each
    SystemNoticeCard *card = page->list()->card(3);
    QVERIFY(card);
    QCOMPARE(card->titleRect().left(), card->cardRect().left() + SystemNoticeCard::PadH);
    QCOMPARE(card->cellRect(1).left() - card->cellRect(0).right() - 1, 6);
    QVERIFY(rows[1].runEnd && rows[3].runEnd);
    QCOMPARE(page->list()->rowRect(2).top() - page->list()->rowRect(1).top(),
             page->list()->card(1)->height() + mobile::SystemNoticeList::RunGap);
    const int angle = page->list()->spinAngle();
    QTRY_VERIFY(page->list()->spinAngle() != angle);
}

JIXUN_TEST_MAIN(MobileSystemNotifyTest)
#include "mobile_system_notify_test.moc"
