// Texts from outside of a megabyte (a friend's nickname, a group's name and notice, a
// member's nickname, a moments comment and its author, a liker's name, a notice's comment)
// in every page that shows them, on both interfaces: each page opens and scrolls without a
// long stall of the window, and no such text makes a page wider than its window.
#include "mobile_fixture.h"
#include "moments_routes.h"

#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/group_info_page.h"
#include "features/contacts/contact_list_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/moments/moments_notify_page.h"
#include "features/moments/moments_page.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/group/group_detail_drawer.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

using namespace mobiletest;

namespace {

constexpr qint64 kMe = 7, kBob = 42, kCarol = 99, kGroup = 3001;
// Long enough to have frozen these pages for seconds; far below what catches a real stall.
constexpr int kStallBoundMs = 1500;

// A megabyte without a blank, with a direction override at its start.
std::string huge(const char *letter)
{
    return json::toStd(QStringLiteral("\u202E") + QString(1 << 20, QLatin1Char(letter[0])));
}

// The longest time the event loop could not run a 1 ms timer while `run` and `settle` ms ran.
qint64 longestStall(const std::function<void()> &run, int settleMs)
{
    qint64 worst = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, tick.elapsed() - 1);
        tick.restart();
    });
    tick.start();
    probe.start();
    QElapsedTimer clock;
    clock.start();
    run();
    worst = std::max(worst, clock.elapsed());
    QTest::qWait(settleMs);
    return worst;
}

// Wheel notches down and back up over the middle of every scrolling area of `page`.
void scrollAround(QWidget *page)
{
    for (QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisible())
            continue;
        const QPointF at = area->viewport()->rect().center();
        for (const int dy : {-120, -120, -120, 120, 120, 120}) {
            QWheelEvent notch(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(area->viewport(), &notch);
            QCoreApplication::processEvents();
        }
    }
}

} // namespace

class OutsideTextsTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { finish(); }
    void pages_data();
    void pages();
};

void OutsideTextsTest::initTestCase()
{
    start();
    (*m_server.userById(kBob))["nickname"] = huge("b");
    (*m_server.userById(kCarol))["nickname"] = huge("c");
    Json *group = m_server.groupById(kGroup);
    (*group)["name"] = huge("g");
    (*group)["notice"] = huge("n");
    moments::seed(m_server, Json{{"moments", Json::array({Json{{"id", 9001},
                                                              {"userId", kBob},
                                                              {"content", huge("m")},
                                                              {"images", Json::array()},
                                                              {"video", ""},
                                                              {"agoMinutes", 3},
                                                              {"likes", Json::array({kCarol, kBob})},
                                                              {"comments", Json::array({Json{{"userId", kCarol},
                                                                                             {"text", huge("t")}}})}}})},
                                 {"notices", Json::array({Json{{"toUid", kMe},
                                                               {"momentId", 9001},
                                                               {"fromUid", kCarol},
                                                               {"action", "评论了你的动态"},
                                                               {"type", "comment"},
                                                               {"commentText", huge("k")},
                                                               {"agoMinutes", 2}}})}});
    signInAsAlice();
    QCoro::waitFor(FriendStore::instance().preload());
    QCoro::waitFor(GroupStore::instance().ensureGroupCached(kGroup, true));
    QTRY_COMPARE(GroupStore::instance().getMembers(kGroup).size(), 3);
    // A group conversation whose last message is Carol's: her name heads its preview.
    QCoro::waitFor(ChatStore::instance().ensureConvExists(kGroup, 0));
    QCoro::waitFor(ChatStore::instance().onGroupMessage(Json{{"convId", kGroup},
                                                             {"fromUid", kCarol},
                                                             {"toUid", 0},
                                                             {"msgType", "text"},
                                                             {"msgId", "8200001"},
                                                             {"payload", Json{{"content", huge("p")}}},
                                                             {"timestamp", 1700000000000},
                                                             {"replyTo", nullptr}}));
}

void OutsideTextsTest::pages_data()
{
    QTest::addColumn<std::function<QWidget *()>>("make");
    QTest::addColumn<int>("width");
    const auto row = [](const char *name, int width, std::function<QWidget *()> make) {
        QTest::newRow(name) << std::move(make) << width;
    };
    row("mobile: friend's profile", 390, [] { return new FriendDetailPage(kBob); });
    row("mobile: group information", 390, [] { return new mobile::GroupInfoPage(kGroup); });
    row("mobile: moments feed", 390, [] { return new MomentsPage; });
    row("mobile: moments notices", 390, [] { return new MomentsNotifyPage; });
    row("mobile: conversations", 390, [] { return new mobile::ChatListPage; });
    row("mobile: contacts", 390, [] { return new mobile::ContactListPage; });
    row("desktop: conversations", 980, [] { return new ::ChatListPage([](qint64, bool, qint64) {}); });
    row("desktop: group chat", 980, [] { return new ChatDesktopPage(kGroup, kGroup, true); });
    row("desktop: group drawer", 980, [] { return new GroupDetailDrawer(kGroup, [] {}, [](qint64) {}); });
    row("desktop: friend card", 980, [] { return new FriendDetailContent(kBob); });
}

void OutsideTextsTest::pages()
{
    QFETCH(std::function<QWidget *()>, make);
    QFETCH(int, width);
    QWidget *page = nullptr;
    const qint64 stall = longestStall(
        [&] {
            page = make();
            AppNavigator *nav = freshNavigator(page);
            nav->resize(width, 760);
            QTest::qWait(1);
        },
        1500);
    const qint64 scrolling = longestStall([page] { scrollAround(page); }, 200);
    QVERIFY2(stall < kStallBoundMs, qPrintable(QString::number(stall)));
    QVERIFY2(scrolling < kStallBoundMs, qPrintable(QString::number(scrolling)));
    // Nothing wider than the window, nothing scrolling sideways.
    QVERIFY2(page->minimumSizeHint().width() <= width, qPrintable(QString::number(page->minimumSizeHint().width())));
    for (QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>())
        QVERIFY2(!area->isVisible() || area->horizontalScrollBar()->maximum() == 0, qPrintable(area->objectName()));
}

JIXUN_TEST_MAIN(OutsideTextsTest)
#include "outside_texts_test.moc"
