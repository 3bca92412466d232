// The moments media views (grid geometry, the picture viewer's counter, zoom and taps, the
// preload order) and the notices page against the local test server (read-all after any
// first load, the end of paging, the empty text, pulls during a load, retries offline).
#include "turn_probe.h"
#include "features/moments/moment_media_views.h"
#include "features/moments/moments_notify_page.h"
#include "features/moments/moment_card.h"
#include "core/store/friend_store.h"
#include "mobile_fixture.h"
#include "moments_routes.h"
#include "widgets/shared_element_flight.h"
#include "widgets/viewer/image_pager.h"
#include "widgets/viewer/viewer_parts.h"

#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <ctime>

using namespace mobiletest;

namespace {

QList<LoggedRequest> requestsTo(TestServer &server, const QString &path)
{
    QList<LoggedRequest> out;
    for (const LoggedRequest &r : server.requests())
        if (r.path == path)
            out.append(r);
    return out;
}

// A notices page of `n` entries with that cursor, as the server answers.
HttpReply noticePage(int n, int from, const char *cursor)
{
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(Json{{"id", from + i}, {"fromName", "鲍勃"}, {"action", "赞了你的动态"}, {"momentPreview", "hi"}});
    Json data{{"list", list}};
    if (cursor)
        data["nextCursor"] = cursor;
    return HttpReply::ok(data);
}

} // namespace

namespace {

// The longest UI-thread CPU time of a paint of the card into `strip`, as a list paints what a
// scroll step exposes: clipped to the strip, the card moved up a strip at a time (after one
// paint that fills the glyph caches).
qint64 worstPaintCpuMs(const MomentCardLayout &card, const MomentMock &m, QImage &strip)
{
    {
        QPainter warm(&strip);
        card.paint(warm, QPoint(), m, false);
    }
    qint64 worst = 0;
    for (int top = 0; top < card.height(); top += strip.height() / 2) {
        QPainter p(&strip);
        p.setClipRect(strip.rect());
        worst = std::max(worst, qint64(testsupport::cpuMsOf([&] { card.paint(p, QPoint(0, -top), m, false); })));
    }
    return worst;
}
} // namespace

class MomentsViewsTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        signInAsAlice();
        for (int i = 0; i < 10; ++i) {
            QImage img(300, 200, QImage::Format_RGB32);
            img.fill(QColor::fromHsv(i * 30, 200, 220));
            const QString path = m_dir.filePath(QStringLiteral("m%1.png").arg(i));
            QVERIFY(img.save(path));
            m_images.append(path);
        }
    }
    void init()
    {
        m_server.state()["momentNotices"] = Json::array();
        m_server.clearLogs();
    }
    void cleanupTestCase() { finish(); }

    void gridGeometry()
    {
        const QList<QPair<int, int>> single{{300, 216}, {200, 180}, {400, 260}};
        for (const auto &[width, side] : single)
            QCOMPARE(MomentImagesGrid::cells(1, width), QVector<QRect>{QRect(0, 0, side, side)});
        const QVector<QRect> ten = MomentImagesGrid::cells(10, 312);
        QCOMPARE(ten.size(), 9);
        QCOMPARE(ten[0], QRect(0, 0, 100, 100));
        QCOMPARE(ten[4], QRect(106, 106, 100, 100));
        QCOMPARE(MomentImagesGrid::cells(4, 312).last(), QRect(0, 106, 100, 100));
        QCOMPARE(MomentImagesGrid::height(4, 312), 206);
        QCOMPARE(MomentVideoTile::size(400), QSize(240, 160));
        // Local paths only for the user's own unsent card.
        QVERIFY(!momentMediaReadable(QStringLiteral("/etc/passwd"), SourceTrust::Peer));
        QVERIFY(!momentMediaReadable(QStringLiteral("file:///etc/passwd"), SourceTrust::Peer));
        QVERIFY(momentMediaReadable(QStringLiteral("https://h/a.png"), SourceTrust::Peer));
        QVERIFY(momentMediaReadable(m_images[0], SourceTrust::Own));
    }

    void viewerCounterAndPreload()
    {
        freshNavigator(new QWidget);
        // Cell 9 of ten opens "9/10"; a swipe reaches the tenth.
        auto *ten = new MomentsImagePreviewPage(m_images, 8, QStringLiteral("t_"), SourceTrust::Own);
        m_nav->showModal(ten);
        QCOMPARE(ten->counterText(), QStringLiteral("9/10"));
        QCOMPARE(ten->findChild<QLabel *>(QStringLiteral("previewCounter"))->text(), QStringLiteral("9/10"));
        ten->pager()->animateTo(9, 0);
        QTRY_COMPARE(ten->counterText(), QStringLiteral("10/10"));
        ten->finish();
        // An index past the end opens on the last picture.
        auto *three = new MomentsImagePreviewPage(m_images.mid(0, 3), 7, QStringLiteral("t_"), SourceTrust::Own);
        QCOMPARE(three->counterText(), QStringLiteral("3/3"));
        delete three;
        // Preloading: the current, next and previous network addresses, no local paths.
        const QStringList mixed{QStringLiteral("http://h/0.png"), m_images[1], QStringLiteral("http://h/2.png"),
                                QStringLiteral("https://h/3.png")};
        MomentsImagePreviewPage preview(mixed, 0, QString(), SourceTrust::Peer);
        QCOMPARE(preview.preloadOrder(0), QStringList{QStringLiteral("http://h/0.png")});
        QCOMPARE(preview.preloadOrder(2), (QStringList{QStringLiteral("http://h/2.png"), QStringLiteral("https://h/3.png")}));
        QCOMPARE(preview.preloadOrder(3), (QStringList{QStringLiteral("https://h/3.png"), QStringLiteral("http://h/2.png")}));
        // An empty list opens on nothing but the broken-picture sign.
        MomentsImagePreviewPage empty({}, 3, QString(), SourceTrust::Peer);
        QCOMPARE(empty.counterText(), QStringLiteral("0/0"));
        QVERIFY(!empty.pager());
    }

    // A friend with a remark is printed by it on a card (author, liker, commenter), and the
    // letter beside comes from the same name: the card of 鲍勃 with the remark "小机器人" looks
    // just like the card of a stranger called 小机器人. Also in 好友的动态, which shows the same cards.
    void remarkNamesTheCard()
    {
        m_server.state()["remarks"] = Json{{"7:42", "小机器人"}};
        QCoro::waitFor(FriendStore::instance().preload());
        QTRY_COMPARE(FriendStore::instance().getDisplayName(42), QStringLiteral("小机器人"));
        const auto card = [](qint64 uid, const QString &name) {
            MomentMock m;
            m.id = 7;
            m.userId = uid;
            m.name = name;
            m.content = QStringLiteral("周末去爬山");
            m.likeUsers.append(LikeUser{uid, name});
            CommentMock c;
            c.id = 1;
            c.userId = uid;
            c.name = name;
            c.text = QStringLiteral("好");
            m.comments.append(c);
            const MomentCardLayout layout(m, 390, {});
            QImage img(390, layout.height(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            layout.paint(p, QPoint(), m, false);
            return img;
        };
        const QImage byFriend = card(42, QStringLiteral("鲍勃"));
        m_server.state().erase("remarks");
        QCOMPARE(byFriend, card(4242, QStringLiteral("小机器人")));
        QVERIFY(byFriend != card(4242, QStringLiteral("鲍勃")));
        FriendStore::instance().clear();
    }

    // A notice prints its sender as the letter beside it does: a friend's remark, so 鲍勃 with
    // the remark "小机器人" reads as a stranger called 小机器人 would, not as 鲍勃.
    void remarkNamesTheNotice()
    {
        m_server.state()["remarks"] = Json{{"7:42", "小机器人"}};
        QCoro::waitFor(FriendStore::instance().preload());
        QTRY_COMPARE(FriendStore::instance().getDisplayName(42), QStringLiteral("小机器人"));
        const auto row = [this](qint64 uid, const char *name) {
            const Json notice{{"id", 1},          {"fromUid", uid},         {"fromName", name},
                              {"action", "赞了你的动态"}, {"momentPreview", "hi"}, {"time", 1700000000000LL}};
            m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/moments/notify"),
                                HttpReply::ok(Json{{"list", Json::array({notice})}}));
            auto *page = new MomentsNotifyPage;
            freshNavigator(page);
            [&] { QTRY_COMPARE(page->notices().size(), 1); }();
            QWidget *viewport = page->list()->viewport();
            return viewport->grab(QRect(0, 0, viewport->width(), 70)).toImage();
        };
        const QImage byFriend = row(42, "鲍勃");
        m_server.state().erase("remarks");
        QCOMPARE(byFriend, row(4242, "小机器人"));
        QVERIFY(byFriend != row(4242, "鲍勃"));
        FriendStore::instance().clear();
    }

    void hugeServerListsStayBounded()
    {
        // A moment sent with tens of thousands of likers, comments or pictures: the card lays out
        // the first ones, the viewer makes pages for the first ones; the rest cannot freeze the list.
        const auto moment = [](int likers, int comments) {
            MomentMock m;
            m.id = 7;
            m.userId = 2;
            m.name = QStringLiteral("张三");
            for (int i = 0; i < likers; ++i)
                m.likeUsers.append(LikeUser{i + 1, QStringLiteral("李四")});
            for (int i = 0; i < comments; ++i) {
                CommentMock c;
                c.id = i + 1;
                c.userId = 3;
                c.name = QStringLiteral("王五");
                c.text = QStringLiteral("好");
                m.comments.append(c);
            }
            return m;
        };
        const int capped = MomentCardLayout(moment(MomentCardLayout::kMaxLikers, MomentCardLayout::kMaxComments), 390, {})
                               .height();
        QCOMPARE(MomentCardLayout(moment(30000, 30000), 390, {}).height(), capped);
        QVERIFY(MomentCardLayout(moment(3, 3), 390, {}).height() < capped);

        const QStringList many(100000, QStringLiteral("https://h/p.png"));
        MomentsImagePreviewPage viewer(many, 99999, QString(), SourceTrust::Peer);
        const QString last = QString::number(MomentsImagePreviewPage::kMaxPages);
        QCOMPARE(viewer.counterText(), last + u'/' + last);
    }
    void longCommentsStayBounded()
    {
        // 200 comments of 100 KB: the card lays out a bounded number of lines, says how many
        // comments it leaves out, and a paint of a screen's strip draws that strip from the
        // shaped lines, not the card.
        MomentMock m;
        m.id = 8;
        m.userId = 2;
        m.name = QStringLiteral("张三");
        m.content = QStringLiteral("评论很多");
        for (int i = 0; i < 200; ++i) {
            CommentMock c;
            c.id = i + 1;
            c.userId = 3;
            c.name = QStringLiteral("王五");
            c.text = QString(100 * 1024, u'x');
            m.comments.append(c);
        }
        const MomentCardLayout card(m, 390, {});
        QVERIFY(card.lineCount() <= MomentCardLayout::kMaxLines);
        QVERIFY(card.commentsLeftOut() > 0);
        QVERIFY(card.commentsLeftOut() < 200);
        QVERIFY2(card.height() < 5000, qPrintable(QString::number(card.height())));
        QImage strip(390, 240, QImage::Format_ARGB32_Premultiplied);
        const qint64 worst = worstPaintCpuMs(card, m, strip);
        QVERIFY2(worst <= 16, qPrintable(QString::number(worst)));
    }
    // A text cut for the card ends with "…" whatever its last line gives up for it: Latin
    // without spaces (narrower than the mark), CJK, emoji, mixed, at phone widths.
    void cutTextsEndWithTheMark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        const QString texts[][2] = {
            {QStringLiteral("latin"), QString(100 * 1024, u'x')},
            {QStringLiteral("narrow"), QString(100 * 1024, u'i')},
            {QStringLiteral("cjk"), QStringLiteral("霁").repeated(50 * 1024)},
            {QStringLiteral("emoji"), QStringLiteral("😀").repeated(30 * 1024)},
            {QStringLiteral("mixed"), QStringLiteral("ab霁😀i,").repeated(20 * 1024)},
        };
        for (const auto &[name, text] : texts)
            for (int width : {360, 390, 430})
                QTest::addRow("%s %d", qPrintable(name), width) << text << width;
    }
    void cutTextsEndWithTheMark()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        MomentMock m;
        m.id = 9;
        m.userId = 2;
        m.name = QStringLiteral("张三");
        m.content = text;
        for (int i = 0; i < 3; ++i)
            m.likeUsers.append(LikeUser{i + 10, text});
        CommentMock c;
        c.id = 1;
        c.userId = 3;
        c.name = QStringLiteral("王五");
        c.text = text;
        m.comments.append(c);
        const QStringList shown = MomentCardLayout(m, width, {}).shownTexts();
        QCOMPARE(shown.size(), 3);
        for (QString t : shown) {
            // A name's run may close after its mark (the likers are isolated one by one).
            while (!t.isEmpty() && t.back().category() == QChar::Other_Format)
                t.chop(1);
            QVERIFY2(t.endsWith(QChar(0x2026)), qPrintable(t.right(8)));
        }
    }

    void tapsZoomThenClose()
    {
        freshNavigator(new QWidget);
        auto *page = new MomentsImagePreviewPage(m_images.mid(0, 2), 0, QStringLiteral("t_"), SourceTrust::Own);
        QPointer<MomentsImagePreviewPage> guard(page);
        m_nav->showModal(page);
        auto *view = static_cast<ZoomImageView *>(page->pager()->page(0));
        QTRY_VERIFY(view->hasImage());
        const QPointF centre = view->mapTo(page, view->imageRect().center());
        // A double tap zooms to 2.5.
        page->tap(centre);
        page->tap(centre);
        QCOMPARE(page->zoom(), MomentsImagePreviewPage::kZoom);
        QTest::qWait(MomentsImagePreviewPage::kDoubleTapMs + 100);
        // A single tap on the zoomed picture unzooms and keeps the viewer open...
        page->tap(centre);
        QTRY_COMPARE(page->zoom(), 1.0);
        QVERIFY(guard && !page->isFinished());
        QTest::qWait(MomentsImagePreviewPage::kDoubleTapMs + 100);
        // ...the next one closes it.
        page->tap(centre);
        QTRY_VERIFY(!guard || page->isFinished());
    }

    void swipingResetsTheZoom()
    {
        freshNavigator(new QWidget);
        auto *page = new MomentsImagePreviewPage(m_images.mid(0, 2), 0, QString(), SourceTrust::Own);
        m_nav->showModal(page);
        auto *view = static_cast<ZoomImageView *>(page->pager()->page(0));
        QTRY_VERIFY(view->hasImage());
        const QPointF centre = view->mapTo(page, view->imageRect().center());
        page->tap(centre);
        page->tap(centre);
        QCOMPARE(page->zoom(), MomentsImagePreviewPage::kZoom);
        page->pager()->animateTo(1, 0);
        QTRY_COMPARE(page->index(), 1);
        QCOMPARE(page->zoom(), 1.0);
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(page->isFinished());
    }

    void pictureFliesFromItsCellAndBack()
    {
        // A card page with three tagged cells.
        auto *card = new QWidget;
        QList<QPointer<QWidget>> cells;
        for (int i = 0; i < 3; ++i) {
            auto *cell = new QWidget(card);
            cell->setGeometry(20 + i * 106, 300, 100, 100);
            SharedElements::registerTag(cell, QStringLiteral("f_") + QString::number(i), 6);
            cells.append(cell);
        }
        freshNavigator(card);
        const QStringList images = m_images.mid(0, 3);
        const auto openAt = [&](int index) {
            MomentsImagePreviewPage::open(card, images, index, QStringLiteral("f_"), SourceTrust::Own);
            auto *page = qobject_cast<MomentsImagePreviewPage *>(m_nav->topModal());
            return QPointer<MomentsImagePreviewPage>(page);
        };
        // The 300 × 200 pictures fill the 390 px width in the viewer.
        const QRectF fitted(0, 292, 390, 260);

        // Opening: from cell 1 into the viewer, then the pager shows.
        QPointer<MomentsImagePreviewPage> page = openAt(1);
        QVERIFY(page && page->phase() != MomentsImagePreviewPage::Phase::Shown);
        QVERIFY(page->pager()->isHidden());
        QTRY_VERIFY(page->flight());
        QCOMPARE(page->flight()->target().clip, fitted);
        QTRY_COMPARE(page->phase(), MomentsImagePreviewPage::Phase::Shown);
        QVERIFY(page->pager()->isVisible() && page->flight()->isHidden());

        // Paged to the third picture, closing flies it to the third cell.
        page->pager()->animateTo(2, 0);
        QTRY_COMPARE(page->index(), 2);
        QTRY_VERIFY(static_cast<ZoomImageView *>(page->pager()->page(2))->hasImage());
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(page->phase(), MomentsImagePreviewPage::Phase::FlyingOut);
        QCOMPARE(page->flight()->target(), SharedElementFlight::cellFrame(QRectF(232, 300, 100, 100), QSizeF(300, 200)));
        QCOMPARE(page->flight()->current().clip, fitted);
        // Another close while it flies changes nothing; the landing closes the viewer.
        page->dismiss();
        QVERIFY(!page->isFinished());
        QTRY_VERIFY(!page || page->isFinished());

        // Closing while it opens turns the picture back to its cell.
        page = openAt(0);
        QTRY_COMPARE(page->phase(), MomentsImagePreviewPage::Phase::FlyingIn);
        page->dismiss();
        QCOMPARE(page->phase(), MomentsImagePreviewPage::Phase::FlyingOut);
        QCOMPARE(page->flight()->target(), SharedElementFlight::cellFrame(QRectF(20, 300, 100, 100), QSizeF(300, 200)));
        QTRY_VERIFY(!page || page->isFinished());

        // The cell of the current picture scrolled away (hidden) or destroyed: no flight back.
        for (const bool destroy : {false, true}) {
            page = openAt(0);
            QTRY_COMPARE(page->phase(), MomentsImagePreviewPage::Phase::Shown);
            page->pager()->animateTo(1, 0);
            QTRY_COMPARE(page->index(), 1);
            if (destroy)
                delete cells[1];
            else
                cells[1]->hide();
            page->dismiss();
            QVERIFY(page->isFinished());
            if (!destroy)
                cells[1]->show();
        }
        // Without its cell on screen the viewer opens at once.
        page = openAt(1);
        QCOMPARE(page->phase(), MomentsImagePreviewPage::Phase::Shown);
        page->dismiss();
        QVERIFY(page->isFinished());
    }

    void noFlightForACellStillLoading()
    {
        auto *card = new QWidget;
        SharedElements::registerProvider(card, [](const QString &tag) -> std::optional<SharedElementSpot> {
            if (tag == QLatin1String("l_0"))
                return SharedElementSpot{QRect(20, 300, 100, 100), false, 6};
            return std::nullopt;
        });
        freshNavigator(card);
        MomentsImagePreviewPage::open(card, m_images.mid(0, 1), 0, QStringLiteral("l_"), SourceTrust::Own);
        auto *page = qobject_cast<MomentsImagePreviewPage *>(m_nav->topModal());
        QVERIFY(page);
        QCOMPARE(page->phase(), MomentsImagePreviewPage::Phase::Shown);
        QVERIFY(!page->flight());
        page->dismiss();
        QVERIFY(page->isFinished());
    }

    void noticesReadAllAfterAFailedLoad()
    {
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/moments/notify"), HttpReply::raw(500, "{}"));
        auto *page = new MomentsNotifyPage;
        freshNavigator(page);
        QTRY_COMPARE(requestsTo(m_server, QStringLiteral("/api/moments/notify/readAll")).size(), 1);
        QCOMPARE(page->list()->statusText(), QStringLiteral("加载失败，下拉重试"));
        // A tap on the text tries again; the server's list is empty.
        emit page->list()->statusTapped();
        QTRY_VERIFY(!page->isLoading() && !page->error());
        QCOMPARE(page->list()->statusText(), QStringLiteral("暂无消息"));
    }

    void noticesEndOfPaging_data()
    {
        QTest::addColumn<int>("secondCount");
        QTest::addColumn<QByteArray>("secondCursor");
        QTest::newRow("empty cursor") << 3 << QByteArray("");
        QTest::newRow("no cursor") << 3 << QByteArray();
        QTest::newRow("cursor, no notices") << 0 << QByteArray("c3");
    }
    void noticesEndOfPaging()
    {
        QFETCH(int, secondCount);
        QFETCH(QByteArray, secondCursor);
        const QString path = QStringLiteral("/api/moments/notify");
        m_server.queueReply(QStringLiteral("GET"), path, noticePage(20, 1, "c2"));
        m_server.queueReply(QStringLiteral("GET"), path,
                            noticePage(secondCount, 100, secondCursor.isNull() ? nullptr : secondCursor.constData()));
        auto *page = new MomentsNotifyPage;
        freshNavigator(page);
        QTRY_COMPARE(page->notices().size(), 20);
        QVERIFY(page->moreExpected());
        // Scrolling the last row into view asks for the next page with the cursor.
        QScrollBar *bar = page->list()->verticalScrollBar();
        for (int i = 0; i < 100 && requestsTo(m_server, path).size() < 2; ++i) {
            bar->setValue(bar->maximum());
            QTest::qWait(10);
        }
        QTRY_VERIFY(!page->isLoading() && !page->moreExpected());
        const QList<LoggedRequest> pages = requestsTo(m_server, path);
        QCOMPARE(pages.size(), 2);
        QCOMPARE(QUrlQuery(QString::fromUtf8(pages[1].query)).queryItemValue(QStringLiteral("cursor")), QStringLiteral("c2"));
        QCOMPARE(page->notices().size(), 20 + secondCount);
        QCOMPARE(page->list()->lastRowText(), QStringLiteral("没有更多了"));
    }

    void noticesPullDuringALoadAndRetriesOffline()
    {
        const QString path = QStringLiteral("/api/moments/notify");
        m_server.queueReply(QStringLiteral("GET"), path, noticePage(20, 1, "c2"));
        for (int i = 0; i < 10; ++i)
            m_server.queueReply(QStringLiteral("GET"), path, HttpReply::raw(500, "{}"));
        auto *page = new MomentsNotifyPage;
        freshNavigator(page);
        QTRY_COMPARE(page->notices().size(), 20);
        QScrollBar *bar = page->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_COMPARE(requestsTo(m_server, path).size(), 2);
        // A pull while the next page loads does nothing.
        if (page->isLoading()) {
            QCoro::waitFor(page->load(false));
            QCOMPARE(requestsTo(m_server, path).size(), 2);
        }
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->notices().size(), 20);
        // Offline: repaints and scrolls within the second ask for nothing more...
        for (int i = 0; i < 5; ++i) {
            page->list()->viewport()->repaint();
            bar->setValue(bar->maximum() - 1 - i % 2);
            QTest::qWait(20);
        }
        QCOMPARE(requestsTo(m_server, path).size(), 2);
        // ...and a scroll a second later tries once.
        QTest::qWait(MomentsNotifyPage::kRetryPauseMs);
        bar->setValue(bar->maximum() - 3);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(requestsTo(m_server, path).size(), 3);
        QTRY_VERIFY(!page->isLoading());
        QTest::qWait(100);
        QCOMPARE(requestsTo(m_server, path).size(), 3);
    }

private:
    QTemporaryDir m_dir;
    QStringList m_images;
};

QTEST_MAIN(MomentsViewsTest)
#include "moments_views_test.moc"
