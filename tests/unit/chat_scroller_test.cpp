// The chat scrollers against a fake list: the desktop's bottom flags, load-more trigger and
// cool-down and the anchor kept across a prepend; the mobile room's flags with their band
// and its moves to the bottom.
#include "test_support.h"

#include "core/store/chat_scroller.h"
#include "core/store/chat_scroller_pc.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Scroll position is plain data here: a test sets off and extent by hand and the scroller reads
// them back through the interface. Offsets count from the top, so the distance to the bottom is
// extent minus off; off 0 with extent 1000 means 1000 px still to go.
struct FakeList : ScrollListController
{
    bool attached = true;
    double off = 0;
    double extent = 1000;
    QList<QPair<int, std::optional<int>>> jumps;
    bool hasClients() const override { return attached; }
    double offset() const override { return off; }
    double maxExtent() const override { return extent; }
    bool jumpToOffset(double o) override
    {
        off = o;
        return true;
    }
    bool jumpToIndex(int index, std::optional<int> inset) override
    {
        // The request is recorded before the move, and the move goes to the very end whatever the
        // index. That suits these tests, which look for jumps to the last row, and leaves the
        // distance to the bottom at 0 afterwards.
        jumps.append({index, inset});
        off = extent;
        return true;
    }
    // Completes on the spot: done(true) runs before this method returns, so a caller sees its
    // callback while still inside its own call. The unnamed int is ignored and no timer is
    // involved.
    void animateToIndex(int index, std::optional<int> inset, int, std::function<void(bool)> done) override
    {
        jumps.append({index, inset});
        off = extent;
        done(true);
    }
};

// towardStart stays false unless a test passes it, so the Update notifications in this file carry
// no hint of direction.
ScrollNotification note(ScrollNotification::Kind kind, double offset, double extent, bool towardStart = false)
{
    ScrollNotification n;
    n.kind = kind;
    n.offset = offset;
    n.maxExtent = extent;
    n.towardStart = towardStart;
    return n;
}

} // namespace

class ChatScrollerTest : public QObject
{
    Q_OBJECT
private slots:
    void bottomFlags_data();
    void bottomFlags();
    void flagsTrueWhenDetachedOrEmpty();
    void loadMoreRatioAndCooldown();
    void loadMoreDirection();
    void allRowsFitNeverLoads();
    void failedLoadStillCoolsDown();
    void prependKeepsAnchor();
    void firstScreenAndAppend();
    void mobileFlagsWithBand();
    void mobileMovesToBottom();
};

// The rows sit on both sides of each limit: 8 still counts as at the bottom and 9 does not, 120
// still counts as near and 121 does not. Both limits are inclusive.
void ChatScrollerTest::bottomFlags_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<bool>("atBottom");
    QTest::addColumn<bool>("nearBottom");
    QTest::newRow("0") << 0.0 << true << true;
    QTest::newRow("8") << 8.0 << true << true;
    QTest::newRow("9") << 9.0 << false << true;
    QTest::newRow("120") << 120.0 << false << true;
    QTest::newRow("121") << 121.0 << false << false;
}

void ChatScrollerTest::bottomFlags()
{
    QFETCH(double, distance);
    ChatScrollerPc s;
    FakeList list;
    s.setController(&list);
    // Turns the wanted distance into an offset: for 121 it is 1000 - 121 = 879, which is neither
    // at nor near the bottom.
    list.off = list.extent - distance;
    QSignalSpy at(&s, &ChatScrollerPc::atBottomChanged);
    // Many notifications in one frame compute the flags once.
    s.setItemCount(20);
    for (int i = 0; i < 5; ++i)
        s.handleScrollNotification(note(ScrollNotification::Update, list.off, list.extent));
    // The flags are worked out on a later turn of the event loop, so that turn has to run before
    // they are read.
    QCoreApplication::processEvents();
    QTEST(s.isAtBottom(), "atBottom");
    QTEST(s.isNearBottom(), "nearBottom");
    // An upper bound, not an exact count: a row whose result equals the starting value has no
    // change to signal.
    QVERIFY(at.size() <= 1);
}

void ChatScrollerTest::flagsTrueWhenDetachedOrEmpty()
{
    ChatScrollerPc s;
    FakeList list;
    s.setController(&list);
    list.off = 0;
    s.setItemCount(5);
    QCoreApplication::processEvents();
    // Attached at offset 0 with 1000 px below, the flag must first be false. Otherwise the true
    // values further down could be mere defaults and would prove nothing about detaching.
    QVERIFY(!s.isAtBottom());
    list.attached = false;
    // The count is the same 5 as before, so the flags have to turn true from the detachment and
    // not from a new number of rows.
    s.setItemCount(5);
    QCoreApplication::processEvents();
    QVERIFY(s.isAtBottom() && s.isNearBottom());
}

// The trigger is the ratio of offset to extent: 200/1000 = 0.2 is too far from the top, 150/1000 =
// 0.15 is close enough. The steps build on each other, since the busy state left by one load
// decides what the next notification may do.
void ChatScrollerTest::loadMoreRatioAndCooldown()
{
    ChatScrollerPc s;
    FakeList list;
    s.setController(&list);
    int loads = 0;
    std::function<void(bool)> pending;
    s.setOnLoadMore([&](std::function<void(bool)> done) {
        ++loads;
        // The completion callback is kept instead of called, which holds the load open until the
        // test ends it.
        pending = std::move(done);
    });
    s.handleScrollNotification(note(ScrollNotification::Update, 200, 1000)); // 0.2
    QCOMPARE(loads, 0);
    s.handleScrollNotification(note(ScrollNotification::Start, 150, 1000)); // start kinds never load
    QCOMPARE(loads, 0);
    s.handleScrollNotification(note(ScrollNotification::Update, 150, 1000)); // 0.15
    QCOMPARE(loads, 1);
    s.handleScrollNotification(note(ScrollNotification::Update, 120, 1000)); // busy
    QCOMPARE(loads, 1);
    pending(true);
    // Within the 220 ms cool-down after the load finished nothing starts.
    QTest::qWait(50);
    s.handleScrollNotification(note(ScrollNotification::Update, 100, 1000));
    QCOMPARE(loads, 1);
    // Polls for up to 2 s instead of sleeping for the exact cool-down, so a slow machine does not
    // fail the test.
    QTRY_VERIFY_WITH_TIMEOUT(!s.isLoadMoreBusy(), 2000);
    s.handleScrollNotification(note(ScrollNotification::Update, 100, 1000));
    QCOMPARE(loads, 2);
    // Leaving the top clears the busy flag at once.
    s.handleScrollNotification(note(ScrollNotification::Update, 500, 1000));
    // The second load's callback has not been called at this point: moving to 500/1000 releases
    // the flag even with that load unfinished, and the next notification near the top can start a
    // third one.
    QVERIFY(!s.isLoadMoreBusy());
    s.handleScrollNotification(note(ScrollNotification::Update, 100, 1000));
    QCOMPARE(loads, 3);
}

void ChatScrollerTest::loadMoreDirection()
{
    ChatScrollerPc s;
    FakeList list;
    s.setController(&list);
    int loads = 0;
    s.setOnLoadMore([&](std::function<void(bool)> done) {
        ++loads;
        done(true);
    });
    // A UserScroll near the top loads when it heads toward the start and is ignored otherwise,
    // while an Update loads without any direction.
    s.handleScrollNotification(note(ScrollNotification::UserScroll, 50, 1000, false));
    QCOMPARE(loads, 0);
    s.handleScrollNotification(note(ScrollNotification::UserScroll, 50, 1000, true));
    QCOMPARE(loads, 1);
    // A second scroller is needed because the first has just loaded and its cool-down would block
    // the Update under test.
    ChatScrollerPc s2;
    s2.setController(&list);
    s2.setOnLoadMore([&](std::function<void(bool)> done) {
        ++loads;
        done(true);
    });
    s2.handleScrollNotification(note(ScrollNotification::Update, 50, 1000));
    QCOMPARE(loads, 2);
}

// With extent 0 the offset ratio would be 0/0, so this case must not reach the load trigger.
// Nothing lies below the view either, hence both flags are true.
void ChatScrollerTest::allRowsFitNeverLoads()
{
    ChatScrollerPc s;
    FakeList list;
    list.extent = 0;
    s.setController(&list);
    int loads = 0;
    s.setOnLoadMore([&](std::function<void(bool)> done) {
        ++loads;
        done(true);
    });
    s.setItemCount(3);
    s.handleScrollNotification(note(ScrollNotification::Update, 0, 0));
    QCoreApplication::processEvents();
    QCOMPARE(loads, 0);
    QVERIFY(s.isAtBottom() && s.isNearBottom());
}

void ChatScrollerTest::failedLoadStillCoolsDown()
{
    ChatScrollerPc s;
    FakeList list;
    s.setController(&list);
    int loads = 0;
    s.setOnLoadMore([&](std::function<void(bool)> done) {
        ++loads;
        done(false);
    });
    s.handleScrollNotification(note(ScrollNotification::Update, 10, 1000));
    // done(false) has already run inside the notification, yet the scroller stays busy. Without
    // that pause a failing load would be repeated by each further notification near the top.
    QVERIFY(s.isLoadMoreBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!s.isLoadMoreBusy(), 2000);
    s.handleScrollNotification(note(ScrollNotification::Update, 10, 1000));
    QCOMPARE(loads, 2);
}

void ChatScrollerTest::prependKeepsAnchor()
{
    ChatScrollerPc s;
    FakeList list;
    s.setController(&list);
    list.off = 120;
    list.extent = 1000;
    s.markPrependAnchorByIndex();
    list.extent = 2500;
    s.restoreAfterPrepend();
    // The list grew by 2500 - 1000 = 1500 px above the visible rows, so the offset moves by the
    // same amount: 120 + 1500 = 1620. The rows on screen stay where they were.
    QCOMPARE(list.off, 1620.0);
    QVERIFY(!s.isRestoring());
    // Without a remembered anchor nothing moves.
    s.restoreAfterPrepend();
    QCOMPARE(list.off, 1620.0);
}

void ChatScrollerTest::firstScreenAndAppend()
{
    ChatScrollerPc s;
    // Polling for the attached list every millisecond keeps the wait short.
    s.setAttachPollMs(1);
    FakeList list;
    list.attached = false;
    s.setController(&list);
    // Answers true once per list; resetForNewList at the end of this test arms it again.
    QVERIFY(s.consumeInitial());
    QVERIFY(!s.consumeInitial());
    s.setItemCount(10);
    s.ensureFirstScreenBottom();
    // The list stays detached for several polls, so the jump has to wait for the attachment and
    // must not be lost.
    QTest::qWait(5);
    list.attached = true;
    QTRY_COMPARE(list.jumps.size(), 1);
    // The last row's index is the count minus one: 10 rows give 9.
    QCOMPARE(list.jumps[0].first, 9);
    QVERIFY(!list.jumps[0].second); // bottom-aligned
    // The argument decides whether the view follows an appended row: false leaves the single
    // earlier jump, true adds a second one.
    s.onAppend(false);
    QCoreApplication::processEvents();
    QCOMPARE(list.jumps.size(), 1);
    s.onAppend(true);
    QTRY_COMPARE(list.jumps.size(), 2);
    s.resetForNewList();
    QVERIFY(s.consumeInitial());
}

// At the bottom within 8 px; near it false beyond 270 px and true again within 260 px.
void ChatScrollerTest::mobileFlagsWithBand()
{
    ChatScroller s;
    FakeList list;
    list.extent = 2000;
    s.setController(&list);
    QVERIFY(s.isAtBottom() && s.isNearBottom()); // empty
    s.setItemCount(50);
    QSignalSpy near(&s, &ChatScroller::nearBottomChanged);
    // Moves the fake list, asks for three syncs in the same turn and then lets the event loop run
    // them.
    const auto at = [&](double distance) {
        list.off = list.extent - distance;
        for (int i = 0; i < 3; ++i)
            s.scheduleSync();
        QCoreApplication::processEvents();
    };
    // The order of the steps matters, because between 260 and 270 the previous state decides. 265
    // is near when coming from 9, not near after 271, and near again after 260.
    const struct
    {
        double distance;
        bool atBottom;
        bool nearBottom;
    } path[] = {{8, true, true},     {9, false, true},    {265, false, true}, {270, false, true},
                {271, false, false}, {265, false, false}, {261, false, false}, {260, false, true},
                {265, false, true},  {0, true, true}};
    for (const auto &step : path) {
        at(step.distance);
        QVERIFY2(s.isAtBottom() == step.atBottom && s.isNearBottom() == step.nearBottom,
                 qPrintable(QString::number(step.distance)));
    }
    // 271 turns the flag off and 260 turns it on again; the steps in between must stay silent.
    QCOMPARE(near.size(), 2); // only the real changes
}

void ChatScrollerTest::mobileMovesToBottom()
{
    ChatScroller s;
    s.setAttachPollMs(1);
    FakeList list;
    s.setController(&list);
    // Nothing to show: no jump.
    QVERIFY(!QCoro::waitFor(s.ensureFirstScreenBottom()));
    s.setItemCount(10);
    list.attached = false;
    // waitFor keeps the event loop running while it waits, so this timer can attach the list in
    // the middle of the polling.
    QTimer::singleShot(5, [&list] { list.attached = true; });
    QVERIFY(QCoro::waitFor(s.ensureFirstScreenBottom()));
    QCOMPARE(list.jumps.last(), qMakePair(9, std::optional<int>()));
    // Within 8 px the smooth scroll does nothing.
    list.jumps.clear();
    list.off = list.extent - 8;
    // Setting off by hand sends no notification, so a sync has to be requested and run before the
    // scroller knows the new distance.
    s.scheduleSync();
    QCoreApplication::processEvents();
    s.scrollToBottomSmooth();
    QVERIFY(list.jumps.isEmpty());
    list.off = list.extent - 300;
    s.scheduleSync();
    QCoreApplication::processEvents();
    s.scrollToBottomSmooth();
    QCOMPARE(list.jumps.size(), 1);
    // jumpToBottom waits for the current turn.
    list.jumps.clear();
    s.jumpToBottom();
    QVERIFY(list.jumps.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(list.jumps.size(), 1);
}

JIXUN_TEST_MAIN(ChatScrollerTest)
#include "chat_scroller_test.moc"
