// The moments feed and one user's moments page against the local test server's moments
// routes: the first load and paging, the end of paging, likes, comments, deleting, the
// id-0 moment, the own controls, the unread banner, and the user page's two forms.
#include "core/ws/ws_client.h"
#include "features/moments/moment_comment_sheet.h"
#include "features/moments/moment_media_views.h"
#include "features/moments/moments_notify_page.h"
#include "features/moments/moments_page.h"
#include "features/moments/my_moments_page.h"
#include "mobile_fixture.h"
#include "moments_routes.h"
#include "turn_probe.h"
#include "widgets/bottom_sheet.h"
#include "widgets/collapsing_cover_header.h"
#include "widgets/confirm_dialog.h"
#include "widgets/shared_element_flight.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QImage>
#include <QTemporaryDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QUrlQuery>

using namespace mobiletest;

namespace {

// `n` moments of `author`, newest first, ids from `firstId`.
Json authored(int n, qint64 author, qint64 firstId, int agoFrom = 1)
{
    Json list = Json::array();
    // Ids rise as the moments get older: authored(3, 42, 3000) gives 3000, 3001 and 3002 at one,
    // two and three minutes ago. Newest first is therefore also the order of the ids, which the
    // tests rely on when they index into the list.
    for (int i = 0; i < n; ++i)
        list.push_back(Json{{"id", firstId + i},
                            {"userId", author},
                            {"content", json::toStd(QStringLiteral("动态 %1").arg(firstId + i))},
                            {"images", Json::array()},
                            {"video", ""},
                            {"agoMinutes", agoFrom + i}});
    return list;
}

// Gives an empty text when the request had no cursor, as on a first page.
QString cursorOf(const LoggedRequest &r) { return QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("cursor")); }

// Matches by the beginning of the path, so /api/moments/ takes in the feed, the cover, the notices
// and the single moments. An empty method lets any method through.
QList<LoggedRequest> requestsTo(TestServer &server, const QString &prefix, const QString &method = QString())
{
    QList<LoggedRequest> out;
    for (const LoggedRequest &r : server.requests())
        if (r.path.startsWith(prefix) && (method.isEmpty() || r.method == method))
            out.append(r);
    return out;
}

// Both flags must be clear: the first load has a flag of its own. Tests wait for this before they
// look at moments, rows or the footer.
bool settled(MomentsListPage *page)
{
    MomentsController *c = page->controller();
    return !c->isLoading() && !c->isInitialLoading();
}

// Stands for a server that cannot answer. Queued for one method and path, it makes that request
// fail while the others go on as usual.
HttpReply serverError() { return HttpReply::raw(500, "{}"); }

} // namespace

// The base class provides the server, the navigator m_nav and freshNavigator(). Each test puts its
// page into a fresh navigator, then drives it through the controller or by taps on the list.
class MomentsFeedTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        signInAsAlice();
    }
    void init()
    {
        // The server lives as long as the class, so its moments, notices and covers are emptied
        // before each test and each data row.
        Json &st = m_server.state();
        st["moments"] = Json::array();
        st["momentNotices"] = Json::array();
        st["momentCovers"] = Json::object();
        m_server.clearLogs();
        // The unread count belongs to a singleton and outlives the pages. A count left by another
        // test would put the banner in row 1 and push the cards down.
        WSClient::instance().setMomentsUnread(0);
    }
    void cleanupTestCase() { finish(); }

    void coverThenPagesBySize20()
    {
        // 45 moments make pages of 20, 20 and 5, hence the three feed requests counted below. The
        // covers are keyed by user id; 7 is alice, who is signed in.
        Json fixture{{"moments", authored(45, 42, 1000)}, {"covers", Json{{"7", "http://127.0.0.1:1/cover.png"}}}};
        moments::seed(m_server, fixture);
        auto *page = new MomentsPage;
        // The first frame already shows the spinner.
        QCOMPARE(page->list()->stateText(), QStringLiteral("加载中..."));
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        QCOMPARE(page->controller()->moments().size(), 20);
        QCOMPARE(page->controller()->cover(), QStringLiteral("http://127.0.0.1:1/cover.png"));
        const QList<LoggedRequest> first = requestsTo(m_server, QStringLiteral("/api/moments/"));
        // Ensures that the two entries read next exist. Their order matters: the cover is asked
        // for before the feed.
        QVERIFY(first.size() >= 2);
        QCOMPARE(first[0].path, QStringLiteral("/api/moments/cover"));
        QCOMPARE(first[1].path, QStringLiteral("/api/moments/feed"));
        QCOMPARE(first[1].query, QByteArray("size=20"));
        // While more pages may follow, the footer stays empty; the closing words appear once
        // paging has ended.
        QCOMPARE(page->list()->footerText(), QString());

        // Scrolling to the end asks for the next pages by cursor until one ends paging.
        QScrollBar *bar = page->list()->verticalScrollBar();
        // Each page that arrives makes the list longer, so the bar is sent to its new maximum on
        // every round. The limit of 200 rounds ends the loop if paging does not.
        for (int i = 0; i < 200 && page->controller()->hasMore(); ++i) {
            bar->setValue(bar->maximum());
            QTest::qWait(10);
        }
        QTRY_VERIFY(settled(page) && !page->controller()->hasMore());
        QCOMPARE(page->controller()->moments().size(), 45);
        const QList<LoggedRequest> feeds = requestsTo(m_server, QStringLiteral("/api/moments/feed"));
        QCOMPARE(feeds.size(), 3);
        QVERIFY(!cursorOf(feeds[1]).isEmpty());
        // Each page hands over the cursor for the next one. Had the same cursor been sent twice,
        // the same page would have come twice.
        QVERIFY(cursorOf(feeds[2]) != cursorOf(feeds[1]));
        QCOMPARE(page->controller()->moments().first()->id, 1000);
        // Forty-five ids from 1000 on end at 1044, so the pages were joined in order with nothing
        // lost between them.
        QCOMPARE(page->controller()->moments().last()->id, 1044);
        QCOMPARE(page->list()->footerText(), QStringLiteral("没有更多了"));
    }

    // The header collapsing with the list: the avatar slides under the bar and is gone by the
    // time half of it is there; nothing of it hangs below the bar over the list.
    void avatarLeavesWithTheBar()
    {
        moments::seed(m_server, Json{{"moments", authored(10, 42, 1000)}});
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        CollapsingCoverHeader *header = page->header();
        QScrollBar *bar = page->list()->verticalScrollBar();
        // The list must be able to scroll farther than the header is tall, or the offsets tried
        // below would be cut short by the bar's maximum.
        QVERIFY(bar->maximum() > CollapsingCoverHeader::kExpanded);
        const QColor ground = Theme::color(Theme::kPageBackground);
        // What shows just below the header, in the avatar's column.
        const auto belowTheBar = [&] {
            // The point lies 4 pixels under the header's current lower edge. It is worked out on
            // each call, because header and avatar move with the scrolling, and is mapped to the
            // navigator, whose picture is read.
            const QPoint at = header->mapTo(m_nav, QPoint(header->avatarRect().center().x(), header->height() + 4));
            return m_nav->grab().toImage().pixelColor(at);
        };
        // Shows that the probe does hit the avatar at first. Without this, finding the background
        // colour later would prove nothing.
        QVERIFY(belowTheBar() != ground); // expanded, the avatar overlaps the cover's edge
        // The avatar's full side with its frame counted on both edges.
        const int side = CollapsingCoverHeader::kAvatar + 2 * CollapsingCoverHeader::kAvatarFrame;
        // Goes from fully expanded to the height of the bar alone, in steps of 4 pixels. Events
        // are processed at each step so that the header has followed before the picture is taken.
        for (int offset = 0; offset <= CollapsingCoverHeader::kExpanded - CollapsingCoverHeader::kToolbar; offset += 4) {
            bar->setValue(offset);
            QCoreApplication::processEvents();
            // How much of the avatar has risen above the bar's lower edge. From half its side on,
            // nothing of it may show below: with a side of 60, say, the check begins at 30.
            const int under = CollapsingCoverHeader::kToolbar - header->avatarRect().top();
            if (under >= side / 2)
                QVERIFY2(belowTheBar() == ground, qPrintable(QString::number(offset)));
        }
    }

    void endOfPaging_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("footer");
        // A moment with few fields: no pictures, likes or comments. The rows using it count one
        // moment, so the missing fields do not make it unreadable.
        const QByteArray one = R"({"id":5,"userId":42,"name":"鲍勃","content":"hi","time":1})";
        QTest::newRow("empty cursor") << QByteArray(R"({"code":200,"data":{"list":[)" + one + R"(],"nextCursor":""}})") << 1
                                      << QString() << QStringLiteral("没有更多了");
        QTest::newRow("no cursor") << QByteArray(R"({"code":200,"data":{"list":[)" + one + R"(]}})") << 1 << QString()
                                   << QStringLiteral("没有更多了");
        // A page without moments ends paging even though it names a next cursor.
        QTest::newRow("cursor, no moments") << QByteArray(R"({"code":200,"data":{"list":[],"nextCursor":"c2"}})") << 0
                                            << QStringLiteral("还没有动态") << QString();
        QTest::newRow("empty first page") << QByteArray(R"({"code":200,"data":{"list":[]}})") << 0
                                          << QStringLiteral("还没有动态") << QString();
        // An empty reply is the table's sign for a server error; endOfPaging() turns it into a
        // 500.
        QTest::newRow("offline: the empty state, no error") << QByteArray() << 0 << QStringLiteral("还没有动态") << QString();
        // The liker is a number where an object is expected. The page as a whole is then refused:
        // no moment is shown, and the error line stands in place of the empty state.
        QTest::newRow("unreadable liker") << QByteArray(R"({"code":200,"data":{"list":[{"id":5,"likeUsers":[3]}]}})") << 0
                                          << QStringLiteral("加载失败，请下拉重试") << QString();
    }
    void endOfPaging()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        QFETCH(QString, state);
        QFETCH(QString, footer);
        // Queued before the page is made, because the page starts its first load without being
        // asked.
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/moments/feed"),
                            reply.isEmpty() ? serverError() : HttpReply::raw(200, reply));
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        QCOMPARE(page->controller()->moments().size(), count);
        // A failed or unreadable page keeps paging open; any page read ends it here.
        QCOMPARE(page->controller()->hasMore(), reply.isEmpty() || state.startsWith(QStringLiteral("加载失败")));
        QCOMPARE(page->list()->stateText(), state);
        QCOMPARE(page->list()->footerText(), footer);
        if (state == QLatin1String("还没有动态")) {
            // The row with the state text is the last but one, which is why rows() - 2 is used
            // here and in userPageForms.
            QCOMPARE(page->list()->kindOf(page->list()->rows() - 2), MomentsListView::RowKind::Empty);
            // "去发一条" on the feed's empty state opens the compose page.
            QSignalSpy publish(page->list(), &MomentsListView::publishTapped);
            const int row = page->list()->rows() - 2;
            // The tap is given relative to the row: the middle of its width, 168 pixels down,
            // where the button is. userPageForms taps the same spot to show that the friend form
            // has no button there.
            page->list()->tapRow(row, QPoint(page->list()->viewport()->width() / 2, 168));
            QCOMPARE(publish.size(), 1);
            QTRY_COMPARE(m_nav->currentPage()->objectName(), QStringLiteral("MomentsPublishPage"));
            m_nav->pop();
        }
    }

    void likesRollBackAndIgnoreTapsInFlight()
    {
        moments::seed(m_server, Json{{"moments", authored(2, 42, 2000)}});
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        MomentsController *c = page->controller();
        // The record is shared with the controller, so m shows each change as it is made and need
        // not be fetched again.
        const MomentRef m = c->find(2000);
        QVERIFY(m);

        // A like answered 500: rolled back, and the message bar says so.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/moments/2000/like"), serverError());
        c->toggleLike(2000);
        // Checked before any event is processed: the like shows at once, ahead of the server's
        // answer.
        QVERIFY(m->likedByMe);
        QCOMPARE(m->likeCount, 1);
        QCOMPARE(m->likeUsers.size(), 1);
        // A second tap while the request runs changes nothing.
        c->toggleLike(2000);
        // Had the second tap been taken, it would have turned the like off again. The single
        // request counted below confirms that it was dropped.
        QVERIFY(m->likedByMe);
        // The flag is cleared when the answer has been dealt with, so the rollback can be checked
        // right after this wait.
        QTRY_VERIFY(!c->isLikeInFlight(2000));
        QVERIFY(!m->likedByMe);
        QCOMPARE(m->likeCount, 0);
        QVERIFY(m->likeUsers.isEmpty());
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/2000/like")).size(), 1);
        QWidget *snack = SnackBar::current(page);
        QVERIFY(snack);
        QCOMPARE(snack->accessibleName(), QStringLiteral("操作失败，请重试"));

        // Unliking at a count of 0 stays at 0; liking with the user already listed adds no entry.
        m->likedByMe = true;
        // A state made by hand: liked, but with a count of 0. Taking one off must stop at 0 and
        // not give -1.
        m->likeCount = 0;
        m_server.queueReply(QStringLiteral("DELETE"), QStringLiteral("/api/moments/2000/like"), HttpReply::ok());
        c->toggleLike(2000);
        QTRY_VERIFY(!c->isLikeInFlight(2000));
        QCOMPARE(m->likeCount, 0);
        // Alice is already among the likers although likedByMe is false. The like raises the count
        // from 0 to 1 but must not list her twice.
        m->likeUsers = {LikeUser{7, QStringLiteral("爱丽丝")}};
        c->toggleLike(2000);
        QTRY_VERIFY(!c->isLikeInFlight(2000));
        QVERIFY(m->likedByMe);
        QCOMPARE(m->likeUsers.size(), 1);
        QCOMPARE(m->likeCount, 1);

        // The card's heart runs the same action.
        MomentsListView *list = page->list();
        const int row = list->rowOfMoment(2001);
        const MomentCardLayout *layout = list->cardLayout(row);
        QVERIFY(layout);
        // likeRect() is measured from the card's corner, as is the point that tapRow() takes, so
        // no shift is needed.
        list->tapRow(row, layout->likeRect().center().toPoint());
        QTRY_VERIFY(c->find(2001)->likedByMe && !c->isLikeInFlight(2001));
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/2001/like"), QStringLiteral("POST")).size(), 1);
    }

    // The card's heart and bubble say "赞" and "评论"; a card whose moment changed on another
    // page (a like there) takes its new height when the feed is shown again, not cut.
    void cardButtonsAndSharedChanges()
    {
        moments::seed(m_server, Json{{"moments", authored(3, 42, 2500)}});
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        MomentsListView *list = page->list();
        const int row = list->rowOfMoment(2500);
        const MomentCardLayout *layout = list->cardLayout(row);
        QVERIFY(layout);
        // toolTipAt() takes a point in the list, unlike tapRow(), so the card's own position is
        // added to the button's.
        const QPoint at = list->rowRect(row).topLeft();
        QCOMPARE(list->toolTipAt(at + layout->likeRect().center().toPoint()), QStringLiteral("赞"));
        QCOMPARE(list->toolTipAt(at + layout->commentRect().center().toPoint()), QStringLiteral("评论"));
        QCOMPARE(list->toolTipAt(at + QPoint(2, 2)), QString());

        const int before = list->rowRect(row).height();
        m_nav->push(new QWidget());
        // The change below has to happen while the feed is hidden, as it would when made from a
        // page on top of it.
        QTRY_VERIFY(!list->isVisible());
        // The shared record is changed directly and the controller is told nothing, so being shown
        // again is the feed's one cue to measure the card anew.
        const MomentRef m = page->controller()->find(2500);
        m->likedByMe = true;
        m->likeCount = 1;
        m->likeUsers = {LikeUser{7, QStringLiteral("爱丽丝")}};
        m_nav->pop();
        QTRY_VERIFY(list->isVisible());
        // The layout is asked for again, because the one held above was made before the likes
        // changed.
        const MomentCardLayout *grown = list->cardLayout(list->rowOfMoment(2500));
        QVERIFY(grown->height() > before);
        // The list's row must grow along with the layout; a row that kept its old height would cut
        // the card off.
        QCOMPARE(list->rowRect(list->rowOfMoment(2500)).height(), grown->height());
    }

    void aLongPageIsReadOffTheWindow()
    {
        // A moment with tens of thousands of comments (a server's page of a few megabytes):
        // reading it into records is no turn of the window's. The reply is made beforehand:
        // the server answers on this thread.
        Json comments = Json::array();
        // Building this many comments takes long in itself, so it is done before the probe exists
        // and does not count against the page.
        for (int i = 0; i < 100000; ++i)
            comments.push_back(Json{{"id", i + 1}, {"userId", 7}, {"name", "爱丽丝"}, {"text", "评论 " + std::to_string(i)}});
        Json moment = authored(1, 42, 2900).front();
        moment["comments"] = std::move(comments);
        const Json reply{{"code", 200}, {"data", Json{{"list", Json::array({moment})}, {"nextCursor", nullptr}}}};
        // What the first page of a program pays once (fonts, styles) is no feed's.
        auto *first = new MomentsPage;
        // This page is opened just to get the one-time costs out of the way. It must have settled
        // before the long reply is queued, or it could take that reply itself.
        freshNavigator(first);
        QTRY_VERIFY(settled(first));
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/moments/feed"), HttpReply::raw(200, json::dump(reply)));
        // Started after the reply has been turned into bytes, so that this work is not measured
        // either.
        testsupport::TurnProbe probe;
        auto *page = new MomentsPage;
        freshNavigator(page);
        // Waits up to 20 seconds, since reading so many comments may outlast the usual wait. How
        // long the whole takes is not what is tested, but how long the window is held up at a
        // time.
        QTRY_VERIFY_WITH_TIMEOUT(settled(page), 20000);
        QCOMPARE(page->controller()->moments().value(0)->comments.size(), 100000);
        // Gives the work that follows loading, such as laying out and painting, time to run while
        // the probe is still watching.
        QTest::qWait(50);
        JIXUN_VERIFY_TURNS(probe, 50);
    }

    void commentsAreTrimmedAndKeyedById()
    {
        moments::seed(m_server, Json{{"moments", authored(3, 42, 3000)}});
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        MomentsController *c = page->controller();

        // Blank text cannot be sent: the button stays grey and Enter does nothing.
        c->openCommentInput(3001);
        BottomSheet *sheet = nullptr;
        // The sheet may take a moment to appear, so the cast is repeated until the topmost modal
        // is a BottomSheet; until then it gives null.
        QTRY_VERIFY((sheet = qobject_cast<BottomSheet *>(m_nav->topModal())));
        auto *input = qobject_cast<MomentCommentSheet *>(sheet->content());
        QVERIFY(input);
        QCOMPARE(input->field()->placeholderText(), QStringLiteral("写评论..."));
        input->field()->setPlainText(QStringLiteral("   "));
        QVERIFY(!input->sendButton()->isEnabled());
        // Calls the sending step directly, past the grey button, so the check for blank text has
        // to be made there as well.
        input->submit();
        QVERIFY(!sheet->isFinished());

        // A refresh while the sheet is up brings a new moment to the top: the comment still
        // goes to the moment it was written for.
        moments::seed(m_server, Json{{"moments", authored(1, 42, 3100, 0)}});
        // When this returns the reload is over and the list can be read. Moment 3001 has moved
        // from index 1 to 2 and 3000 now stands at 1, so a sheet that remembered a position would
        // write to the wrong moment.
        co_refresh(page);
        QCOMPARE(c->moments().first()->id, 3100);
        input->field()->setPlainText(QStringLiteral("  好看  "));
        QVERIFY(input->sendButton()->isEnabled());
        QTest::mouseClick(input->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(c->find(3001)->comments.size(), 1);
        QCOMPARE(c->find(3001)->comments.first().text, QStringLiteral("好看"));
        QCOMPARE(c->find(3001)->comments.first().name, QStringLiteral("爱丽丝"));
        QVERIFY(c->find(3100)->comments.isEmpty());
        // One body, with the text trimmed and no reply keys: neither the blank attempt nor the
        // refresh sent another comment.
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/moments/3001/comment")),
                 QList<QByteArray>{QByteArray(R"({"text":"好看"})")});

        // A reply carries the target; a failure appends nothing and says so for 4 s.
        const CommentMock target = c->find(3001)->comments.first();
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/moments/3002/comment"), serverError());
        QCoro::waitFor(c->sendComment(3002, QStringLiteral("回你"), target));
        QVERIFY(c->find(3002)->comments.isEmpty());
        QCOMPARE(SnackBar::current(page)->accessibleName(), QStringLiteral("评论失败，请重试"));
        // value(0) gives an empty array if nothing was sent, so the comparison fails instead of
        // reading past the end.
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/moments/3002/comment")).value(0),
                 QByteArray(R"({"text":"回你","replyToUserId":7,"replyToCommentId":)") + QByteArray::number(target.id) + "}");
        // A moment gone meanwhile gets nothing.
        const int before = int(requestsTo(m_server, QStringLiteral("/api/moments/")).size());
        // The controller holds no moment with this id. The number of requests must stay the same,
        // so the comment is dropped before anything is sent.
        QCoro::waitFor(c->sendComment(987654, QStringLiteral("x"), std::nullopt));
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/")).size(), before);
    }

    void failedDeleteRestoresTheCard()
    {
        // The author is alice herself (7), as these are moments that she may delete.
        moments::seed(m_server, Json{{"moments", authored(3, 7, 4000)}});
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        MomentsController *c = page->controller();
        m_server.queueReply(QStringLiteral("DELETE"), QStringLiteral("/api/moments/4001"), serverError());
        // This merely opens the question; the request goes out once the answer is yes.
        c->deleteMoment(4001);
        ConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = m_nav->findChild<ConfirmDialog *>()));
        // The question ends at its full stop, as on 我的动态.
        QStringList texts;
        // The dialog may break its text into lines, so the breaks are removed and the whole
        // sentence can be compared.
        for (QLabel *l : ask->findChildren<QLabel *>())
            texts << QString(l->text()).remove(u'\n');
        QVERIFY2(texts.contains(QStringLiteral("确定删除这条朋友圈吗？删除后不可恢复。")), qPrintable(texts.join(u'|')));
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(requestsTo(m_server, QStringLiteral("/api/moments/4001"), QStringLiteral("DELETE")).size(), 1);
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("删除失败，请重试"));
        QCOMPARE(c->moments().size(), 3);
        // The card has to be back in its old place between 4000 and 4002, not at the end of the
        // list.
        QCOMPARE(c->moments()[1]->id, 4001);

        // Cancelled: nothing sent.
        c->deleteMoment(4002);
        QTRY_VERIFY((ask = m_nav->findChild<ConfirmDialog *>()));
        QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
        // The request log is read once the dialog is gone, when the answer no has been taken in.
        QTRY_VERIFY(!m_nav->findChild<ConfirmDialog *>());
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/4002")).size(), 0);
    }

    void idZeroAndOwnControls()
    {
        moments::seed(m_server, Json{{"moments", authored(1, 42, 5000)}});
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        MomentsController *c = page->controller();
        // Publishing puts the result at the top as "刚刚" without a reload; here it has id 0.
        const int feeds = int(requestsTo(m_server, QStringLiteral("/api/moments/feed")).size());
        // The map is what the compose page hands back: the text goes under "text", not "content"
        // as in the server's records.
        c->insertPublished(QVariantMap{{QStringLiteral("id"), 0}, {QStringLiteral("text"), QStringLiteral("新的")},
                                       {QStringLiteral("visibility"), QStringLiteral("private")}});
        QCOMPARE(c->moments().size(), 2);
        const MomentRef fresh = c->moments().first();
        QCOMPARE(fresh->time(), QStringLiteral("刚刚"));
        QCOMPARE(fresh->visibility, QStringLiteral("private"));
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/feed")).size(), feeds);

        MomentsListView *list = page->list();
        const int ownRow = list->rowOfMoment(0);
        const int otherRow = list->rowOfMoment(5000);
        // Alice's card has the controls although its id is 0, and bob's has none, so ownership
        // decides and not the id.
        QVERIFY(list->cardLayout(ownRow)->showsOwnControls());
        QVERIFY(!list->cardLayout(otherRow)->showsOwnControls());
        QCOMPARE(MomentCardLayout::visibilityLabel(fresh->visibility), QStringLiteral("仅自己"));

        // Id 0: like and delete do nothing, and a comment for it is dropped.
        const int before = int(m_server.requests().size());
        list->tapRow(ownRow, list->cardLayout(ownRow)->likeRect().center().toPoint());
        list->tapRow(ownRow, list->cardLayout(ownRow)->deleteRect().center().toPoint());
        QCoro::waitFor(c->sendComment(0, QStringLiteral("x"), std::nullopt));
        // Nothing is expected to happen, so there is nothing to wait for. The pause lets a wrongly
        // started request or dialog show up before the checks.
        QTest::qWait(50);
        QVERIFY(!fresh->likedByMe);
        QVERIFY(!m_nav->findChild<ConfirmDialog *>());
        QCOMPARE(m_server.requests().size(), before);
    }

    void gridCellsAnswerTheViewersFlight()
    {
        // Six more cards make the list long enough for the first one to be scrolled out of sight
        // further down.
        moments::seed(m_server, Json{{"moments", authored(6, 42, 5000)}});
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        // The user's own unsent card shows local pictures.
        QTemporaryDir dir;
        QStringList images;
        for (int i = 0; i < 3; ++i) {
            QImage img(300, 200, QImage::Format_RGB32);
            img.fill(QColor::fromHsv(i * 90, 200, 220));
            images.append(dir.filePath(QStringLiteral("g%1.png").arg(i)));
            // The pictures must be on disk before the card is shown, and the folder must outlive
            // the card: it is deleted along with dir when the test ends.
            QVERIFY(img.save(images.last()));
        }
        page->controller()->insertPublished(QVariantMap{{QStringLiteral("id"), 0}, {QStringLiteral("text"), QStringLiteral("图")},
                                                        {QStringLiteral("images"), images}});
        MomentsListView *list = page->list();
        const MomentRef own = page->controller()->moments().first();
        // A cell's tag is the card's prefix followed by the index of the picture, so this one
        // names the second of the three.
        const QString tag = MomentCardLayout::tagPrefix(*own, false) + u'1';
        const int row = list->rowOfMoment(0);
        QTRY_VERIFY(list->cardLayout(row));
        const QRect cell = list->cardLayout(row)->gridCell(1);
        // Takes the cell from the card to the viewport and then to the window. The row's place is
        // read on each call, because scrolling changes it while the cell's place in the card stays
        // as it was.
        const auto windowRect = [&] {
            const QRect inView = cell.translated(list->rowRect(list->rowOfMoment(0)).topLeft());
            return QRect(list->viewport()->mapTo(list->window(), inView.topLeft()), inView.size());
        };
        // Found once the cell shows its picture; other indexes and prefixes are not.
        QTRY_VERIFY(SharedElements::find(tag) && SharedElements::find(tag)->hasPicture);
        QCOMPARE(SharedElements::find(tag)->rect, windowRect());
        // Three pictures have the indexes 0 to 2, so 3 names no cell. The next line shows that the
        // other form of the prefix does not match this card either.
        QVERIFY(!SharedElements::find(MomentCardLayout::tagPrefix(*own, false) + u'3'));
        QVERIFY(!SharedElements::find(MomentCardLayout::tagPrefix(*own, true) + u'1'));

        // A tap on the cell flies the picture in, and closing flies it back there.
        list->tapRow(row, cell.center());
        auto *viewer = qobject_cast<MomentsImagePreviewPage *>(m_nav->topModal());
        QVERIFY(viewer);
        // The viewer may be deleted once it has closed. The guarded pointer turns null then, and
        // the last wait below accepts that as finished.
        QPointer<MomentsImagePreviewPage> guard(viewer);
        QTRY_VERIFY(viewer->flight());
        QCOMPARE(viewer->flight()->source().clip, QRectF(windowRect()));
        // The viewer has to have arrived before it is dismissed, so that closing starts from the
        // full view and not from the middle of the flight.
        QTRY_COMPARE(viewer->phase(), MomentsImagePreviewPage::Phase::Shown);
        viewer->dismiss();
        QCOMPARE(viewer->phase(), MomentsImagePreviewPage::Phase::FlyingOut);
        // The target is the same cell in window coordinates, so the picture returns to where it
        // came from.
        QCOMPARE(viewer->flight()->target().clip, QRectF(windowRect()));
        QTRY_VERIFY(!guard || viewer->isFinished());

        // Scrolled under the header or out of the list: no cell to fly to.
        QScrollBar *bar = list->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!SharedElements::find(tag));
        bar->setValue(0);
        QTRY_VERIFY(SharedElements::find(tag));
        // The page gone: nothing found, nothing touched.
        freshNavigator(new QWidget);
        // The list went away with its page, so a lookup must find nothing and must not reach into
        // the deleted list.
        QVERIFY(!SharedElements::find(tag));
    }

    void bannerFollowsUnread()
    {
        auto *page = new MomentsPage;
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        WSClient &ws = WSClient::instance();
        // The edges of the label: 0 and -3 show no banner, 99 is still written out, and 100
        // becomes "99+".
        const QList<QPair<int, QString>> cases{{0, QString()}, {1, QStringLiteral("1")}, {99, QStringLiteral("99")},
                                               {100, QStringLiteral("99+")}, {-3, QString()}};
        for (const auto &[n, text] : cases) {
            ws.setMomentsUnread(n);
            QCOMPARE(page->list()->bannerText(), text);
            // Compared in both directions: row 1 is the banner when there is a text, and something
            // else when there is none.
            QCOMPARE(page->list()->kindOf(1) == MomentsListView::RowKind::Banner, !text.isEmpty());
        }
        ws.setMomentsUnread(5);
        QSignalSpy tapped(page->list(), &MomentsListView::bannerTapped);
        const QRect banner = page->list()->rowRect(1);
        page->list()->tapRow(1, QPoint(banner.width() / 2, banner.height() / 2));
        QCOMPARE(tapped.size(), 1);
        QTRY_COMPARE(m_nav->currentPage()->objectName(), QStringLiteral("MomentsNotifyPage"));
        // Opening the notices leaves the count as it was. It falls to 0 after the user has gone
        // back, which the wait further down checks.
        QCOMPARE(ws.momentsUnread(), 5);
        QTRY_VERIFY(requestsTo(m_server, QStringLiteral("/api/moments/notify/readAll")).size() == 1);
        m_nav->userBack();
        QTRY_COMPARE(ws.momentsUnread(), 0);
        QCOMPARE(page->list()->bannerText(), QString());
    }

    void userPageForms()
    {
        moments::seed(m_server, Json{{"moments", authored(2, 42, 6000)}});
        // What the feed holds: moments of several users.
        QList<MomentRef> feed;
        // Two records of bob's among those of others. The page must pick out exactly these, at
        // positions 0 and 2.
        for (const auto &[id, uid] : QList<QPair<qint64, qint64>>{{1, 42}, {2, 99}, {3, 42}, {4, 7}}) {
            auto m = std::make_shared<MomentMock>();
            m->id = id;
            m->userId = uid;
            m->name = QStringLiteral("u%1").arg(uid);
            feed.append(m);
        }
        MyMomentsPage *page = MyMomentsPage::ofFriend(42, QStringLiteral("鲍勃"), QString(), feed);
        // Checked before the page is shown: the records passed in are there without any answer
        // from the server.
        QCOMPARE(page->controller()->moments().size(), 2);
        // Compared by address. Since both lists hold the same object, a like given here is also
        // seen by the feed.
        QCOMPARE(page->controller()->moments()[0].get(), feed[0].get()); // the same records
        QCOMPARE(page->controller()->moments()[1].get(), feed[2].get());
        QCOMPARE(page->header()->title(), QStringLiteral("好友的动态"));
        QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("notifyButton")));
        QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("publishButton")));
        QSignalSpy cover(page->header(), &CollapsingCoverHeader::coverClicked);
        freshNavigator(page);
        QTest::mouseClick(page->header(), Qt::LeftButton, {}, QPoint(100, 150));
        QCOMPARE(cover.size(), 0);
        // The number of moments is 2 before and after loading, so it cannot show that the server's
        // page has arrived. The id can: 1 gives way to 6000.
        QTRY_VERIFY(settled(page) && page->controller()->moments().size() == 2 && page->controller()->moments()[0]->id == 6000);
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/user/42")).size(), 1);
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/cover")).size(), 0);
        // Nothing on the card opens a user here.
        MomentsListView *list = page->list();
        QSignalSpy users(list, &MomentsListView::userTapped);
        const int row = list->firstCardRow();
        // Aims just inside the card's margin and padding, at its upper left corner. The tap must
        // bring no userTapped signal in this form.
        list->tapRow(row, QPoint(MomentCardLayout::kMargin + MomentCardLayout::kPad + 10, MomentCardLayout::kPad + 10));
        QCOMPARE(users.size(), 0);

        // Offline with no moments: the error line, and a tap on it tries again.
        m_server.clearLogs();
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/moments/user/99"), serverError());
        // Two failures are queued: the page's own first load uses one, the tap on the error line
        // the other.
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/moments/user/99"), serverError());
        MyMomentsPage *carol = MyMomentsPage::ofFriend(99, QStringLiteral("卡罗尔"), QString());
        freshNavigator(carol);
        QTRY_COMPARE(carol->list()->stateText(), QStringLiteral("加载失败，请下拉重试"));
        QTRY_VERIFY(settled(carol));
        const int errorRow = carol->list()->rows() - 2;
        QCOMPARE(carol->list()->kindOf(errorRow), MomentsListView::RowKind::Error);
        carol->list()->tapRow(errorRow, QPoint(50, 50));
        QTRY_COMPARE(requestsTo(m_server, QStringLiteral("/api/moments/user/99")).size(), 2);
        QTRY_VERIFY(settled(carol));
        QCOMPARE(carol->list()->stateText(), QStringLiteral("加载失败，请下拉重试"));
        // Empty: no "去发一条" in the friend form.
        carol->controller()->loadFeed(true);
        // Both failures are used up by now, so this load gets the server's real answer. Carol has
        // no moments, and the error line gives way to the empty state.
        QTRY_VERIFY(settled(carol));
        QCOMPARE(carol->list()->stateText(), QStringLiteral("还没有动态"));
        QSignalSpy publish(carol->list(), &MomentsListView::publishTapped);
        carol->list()->tapRow(carol->list()->rows() - 2, QPoint(carol->list()->viewport()->width() / 2, 168));
        QCOMPARE(publish.size(), 0);
    }

    void minePageKeepsTheUnreadCount()
    {
        moments::seed(m_server, Json{{"moments", authored(1, 7, 7000)}});
        WSClient::instance().setMomentsUnread(4);
        MyMomentsPage *page = MyMomentsPage::mine();
        QCOMPARE(page->header()->title(), QStringLiteral("我的动态"));
        auto *bell = page->findChild<QToolButton *>(QStringLiteral("notifyButton"));
        // The friend form lacks this button, so finding it also shows which of the two forms was
        // built.
        QVERIFY(bell);
        QCOMPARE(bell->toolTip(), QStringLiteral("消息"));
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        QCOMPARE(requestsTo(m_server, QStringLiteral("/api/moments/cover")).size(), 1);
        QVERIFY(page->list()->cardLayout(page->list()->rowOfMoment(7000))->showsOwnControls());
        QTest::mouseClick(bell, Qt::LeftButton);
        QTRY_COMPARE(m_nav->currentPage()->objectName(), QStringLiteral("MomentsNotifyPage"));
        m_nav->userBack();
        QTRY_COMPARE(m_nav->currentPage(), page);
        // A late reset of the count would come after the page is back, so the test waits a little
        // before it looks.
        QTest::qWait(50);
        // Going back from the notices sets the count to 0 when they were opened from the feed's
        // banner; opened from here they leave it at 4.
        QCOMPARE(WSClient::instance().momentsUnread(), 4);

        // Publishing here shows the moment at once with id 0, then the reload replaces it.
        page->controller()->insertPublished(QVariantMap{{QStringLiteral("id"), 77}, {QStringLiteral("text"), QStringLiteral("新")}});
        // The id 77 from the map is not used for the card. This is read before events are
        // processed, while the provisional card is still in place.
        QCOMPARE(page->controller()->moments().first()->id, 0);
        // The map named no visibility, so the card falls back to "friends".
        QCOMPARE(page->controller()->moments().first()->visibility, QStringLiteral("friends"));
    }

    void coverChange()
    {
        MyMomentsPage *page = MyMomentsPage::mine();
        freshNavigator(page);
        QTRY_VERIFY(settled(page));
        QTemporaryDir dir;
        QImage img(64, 40, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString file = dir.filePath(QStringLiteral("cover.jpg"));
        // A real JPEG has to exist, because uploadCover() is given the path of a file; the last
        // case passes a path where there is none.
        QVERIFY(img.save(file, "JPEG", 85));
        // Saving fails: the cover stays.
        m_server.queueReply(QStringLiteral("PUT"), QStringLiteral("/api/moments/cover"), serverError());
        QCoro::waitFor(page->controller()->uploadCover(file));
        // init() emptied the covers, so the earlier value is the empty text. A new address must
        // not show until it has been saved.
        QCOMPARE(page->controller()->cover(), QString());
        QCOMPARE(lastToast(m_nav), QStringLiteral("封面保存失败"));
        // Uploaded and saved: the new address shows, under a "moment_cover_" key.
        QCoro::waitFor(page->controller()->uploadCover(file));
        QVERIFY(page->controller()->cover().startsWith(QLatin1String("http")));
        QCOMPARE(page->header()->cover(), page->controller()->cover());
        QCOMPARE(lastToast(m_nav), QStringLiteral("封面已更新"));
        // The failed attempt sent a body as well, so the last one is taken.
        const QByteArray saved = bodiesOf(m_server, QStringLiteral("/api/moments/cover")).last();
        // The address saved on the server must be exactly the one that the page now shows.
        QCOMPARE(saved, QByteArray(R"({"coverUrl":")") + page->controller()->cover().toUtf8() + QByteArray(R"("})"));
        // A missing file: the catch-all message.
        QCoro::waitFor(page->controller()->uploadCover(dir.filePath(QStringLiteral("gone.jpg"))));
        QCOMPARE(lastToast(m_nav), QStringLiteral("更换封面失败"));
    }

private:
    // An ordinary function despite its prefix: it blocks until the reload is over, so the caller
    // can check the list on the next line.
    void co_refresh(MomentsListPage *page)
    {
        QCoro::waitFor(page->controller()->loadFeed(true));
    }
};

// The pages are widgets and need a QApplication, which QTEST_MAIN creates when Qt Widgets is in
// use.
QTEST_MAIN(MomentsFeedTest)
#include "moments_feed_test.moc"
