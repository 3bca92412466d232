// The desktop video popup and the mobile video page with a clip encoded at test time.
#include "test_clip.h"
#include "test_server.h"
#include "test_support.h"
#include "viewer_fixture.h"

#include "core/media/mpv_player.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/video_full_player_pc.h"
#include "widgets/video_full_player.h"
#include "widgets/viewer/mpv_video_view.h"
#include "widgets/viewer/viewer_parts.h"
#include "widgets/viewer/viewer_sizing.h"

#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <memory>

// Puts the popup and the full page through real playback, failure, closing and burn countdowns
// inside one shared navigator window. The set-up step writes a short clip to disk, opens the
// window and starts a local HTTP server, and the tests then use either the local path or the
// served URL. Qt Test runs the slots in the order they are declared, which the first test depends
// on. Message trust decides which sources may play: a default ViewerMessage acts as a peer's,
// while none() and the burn messages count as the user's own.
class VideoViewersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this after each test function and after each data row, also when a check has
    // failed.
    void cleanup();

    // First: the window has never shown a video before.
    void firstVideoLeavesTheWindowAlone();
    // A _data slot runs once before its test and fills the table. This one already needs m_server,
    // so it relies on initTestCase having succeeded.
    void serverAnswersRanges_data();
    void serverAnswersRanges();
    void servedClipPlays();
    void unplayableFileSaysSo_data();
    void unplayableFileSaysSo();

    void popupSizes_data();
    void popupSizes();
    void sourceRules_data();
    void sourceRules();
    void peerLocalFileIsRefused();
    void escapeTwiceClosesOnce();
    void desktopBurnStartsOnCompletion();
    void mobileBurnStartsWithPlaybackAndPlaceholderHasNone();
    void rendersFrames();

private:
    // Shared by the tests, so an overlay left open in one would still lie over the window in the
    // next.
    AppNavigator *m_nav = nullptr;
    QString m_clip;
    std::unique_ptr<TestServer> m_server;
};

// A failed check here makes Qt Test skip the test functions, so none of them has to test m_nav or
// m_server for null.
void VideoViewersTest::initTestCase()
{
    DialogOverlay::setAnimationsEnabled(false);
    m_clip = testsupport::homeDir() + QStringLiteral("/clip.mp4");
    QVERIFY2(testsupport::writeTestClip(m_clip, 20), "the MPEG-4 encoder of libavcodec is missing");
    m_nav = testsupport::navigatorWindow({1280, 800});
    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
}

void VideoViewersTest::firstVideoLeavesTheWindowAlone()
{
    // Qt recreates a window's native surface when the first OpenGL widget joins it: a new
    // window id, and the window manager puts it back where it first appeared.
    QWidget *window = m_nav->window();
    // Moves the window away from where it first appeared; otherwise a jump back to that place
    // would leave the position unchanged and go unnoticed.
    window->move(120, 90);
    QTest::qWait(50);
    const WId before = window->winId();
    // Read back after the wait instead of assuming 120, 90, because a window manager may adjust a
    // requested position.
    const QPoint at = window->pos();
    // Opened as the chat opens it.
    VideoFullPlayerPc::show(m_nav, ViewerMessage::none(), m_clip);
    // show() is called without getting a popup back, so the test looks for it among the
    // navigator's children.
    QTRY_VERIFY(m_nav->findChild<VideoPopupPc *>());
    auto *popup = m_nav->findChild<VideoPopupPc *>();
    // The popup comes at once; its video once libmpv is up.
    QTRY_VERIFY_WITH_TIMEOUT(popup->video() && popup->video()->surface()->framesRendered() > 0, 20000);
    // Leaves time for a late move by the window manager to arrive before the position is compared.
    QTest::qWait(100);
    QCOMPARE(window->winId(), before);
    QCOMPARE(window->pos(), at);
    QVERIFY(window->isVisible());
}

void VideoViewersTest::serverAnswersRanges_data()
{
    const qint64 size = mediaSize(*m_server, QStringLiteral("clip.mp4"));
    // The rows below need a clip long enough for their offsets to be valid. A failure here returns
    // before any row is made.
    QVERIFY(size > 1000);
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    // Both ends are inclusive, as in the HTTP header: a file of 5000 bytes runs from 0 to 4999.
    QTest::addColumn<qint64>("last");
    QTest::newRow("no range") << QByteArray() << 200 << 0LL << size - 1;
    QTest::newRow("first bytes") << QByteArray("bytes=0-99") << 206 << 0LL << 99LL;
    // Ten bytes from the middle: with a size of 5000, bytes=2500-2509.
    QTest::newRow("middle") << "bytes=" + QByteArray::number(size / 2) + "-" + QByteArray::number(size / 2 + 9) << 206
                            << size / 2 << size / 2 + 9;
    // A suffix range counts from the end: with a size of 5000, bytes=-16 means 4984 to 4999.
    QTest::newRow("last bytes") << QByteArray("bytes=-16") << 206 << size - 16 << size - 1;
    QTest::newRow("open end") << "bytes=" + QByteArray::number(size - 5) + "-" << 206 << size - 5 << size - 1;
    // An end past the file is cut to the last byte and still gives 206, here with five bytes.
    QTest::newRow("end beyond the file") << "bytes=" + QByteArray::number(size - 5) + "-" + QByteArray::number(size + 100)
                                         << 206 << size - 5 << size - 1;
    // Offset size is one past the last byte, so nothing can be served. The -1 values are never
    // read, since the 416 branch of the test skips the body comparison.
    QTest::newRow("past the end") << "bytes=" + QByteArray::number(size) + "-" << 416 << -1LL << -1LL;
}

void VideoViewersTest::serverAnswersRanges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    // Fetches the clip without a range as the reference for the slices. The returned bytes are
    // read before the local manager is destroyed, which deletes its reply as well.
    const QByteArray whole = [this] {
        QNetworkAccessManager nam;
        QNetworkReply *r = nam.get(QNetworkRequest(QUrl(m_server->baseUrl() + QStringLiteral("/media/clip.mp4"))));
        (void)QTest::qWaitFor([r] { return r->isFinished(); }, 10000);
        r->deleteLater();
        return r->readAll();
    }();
    const qint64 size = whole.size();
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(m_server->baseUrl() + QStringLiteral("/media/clip.mp4")));
    if (!range.isEmpty())
        req.setRawHeader("Range", range);
    QNetworkReply *reply = nam.get(req);
    QTRY_VERIFY(reply->isFinished());
    // Deletion waits for the event loop, so the reply stays readable for the checks that follow.
    // They must all come before the next QTRY wait, which processes events.
    reply->deleteLater();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->rawHeader("Accept-Ranges"), QByteArray("bytes"));
    if (status == 416) {
        QCOMPARE(reply->rawHeader("Content-Range"), "bytes */" + QByteArray::number(size));
    } else {
        // The +1 turns the inclusive end into a length: 0 to 99 becomes mid(0, 100).
        QCOMPARE(reply->readAll(), whole.mid(first, last - first + 1));
        if (status == 206)
            QCOMPARE(reply->rawHeader("Content-Range"), "bytes " + QByteArray::number(first) + "-"
                                                            + QByteArray::number(last) + "/" + QByteArray::number(size));
    }

    // HEAD: the same headers, no body.
    QNetworkReply *head = nam.head(QNetworkRequest(QUrl(m_server->baseUrl() + QStringLiteral("/media/clip.mp4"))));
    QTRY_VERIFY(head->isFinished());
    head->deleteLater();
    QCOMPARE(head->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(head->header(QNetworkRequest::ContentLengthHeader).toLongLong(), size);
    QCOMPARE(head->rawHeader("Accept-Ranges"), QByteArray("bytes"));
    QVERIFY(head->readAll().isEmpty());

    // The clip is written for streaming: its index before its data.
    QVERIFY(whole.indexOf("moov") > 0);
    // A missing box cannot slip through: indexOf gives -1, which the check above rejects for moov
    // and which makes this comparison fail for mdat.
    QVERIFY(whole.indexOf("moov") < whole.indexOf("mdat"));
}

void VideoViewersTest::servedClipPlays()
{
    // The demo's clip as a peer sent it: from the server, with ranges.
    ViewerMessage peer;
    const QString url = m_server->baseUrl() + QStringLiteral("/media/clip.mp4");
    auto *popup = new VideoPopupPc(url, peer);
    m_nav->showModal(popup);
    MpvVideoView *video = popup->video();
    // A position past 300 ms shows that playback advances, not merely that the file was opened.
    QTRY_VERIFY_WITH_TIMEOUT(video->player()->positionMs() > 300, 20000);
    QVERIFY(!video->hasFailed());
    QVERIFY(video->surface()->framesRendered() > 0);
    // The popup goes first, so that the page is tested without another player above or below it.
    testsupport::closeOverlays(m_nav);

    auto *page = new VideoFullPlayer(url, peer);
    m_nav->showModal(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->video()->player()->positionMs() > 300, 20000);
    QVERIFY(!page->isLoading());
    QVERIFY(!page->video()->hasFailed());
}

void VideoViewersTest::unplayableFileSaysSo_data()
{
    const QString indexLast = testsupport::homeDir() + QStringLiteral("/index-last.mp4");
    QVERIFY(testsupport::writeTestClip(indexLast, 50, 320, 180, false));
    QFile f(indexLast);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Confirms that the clip really has its index last; otherwise the row without ranges would not
    // exercise the case it is named for.
    QVERIFY(bytes.indexOf("moov") > bytes.indexOf("mdat"));
    // A server without range support: the index after the data cannot be read.
    putMedia(*m_server, QStringLiteral("index-last.mp4"), bytes, "video/mp4", false);
    // A file cut off (a broken download or recording).
    const QString cut = testsupport::homeDir() + QStringLiteral("/cut.mp4");
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    // Closing flushes the buffered bytes, so the player finds the complete half when it opens the
    // path.
    out.close();

    QTest::addColumn<QString>("url");
    QTest::newRow("index last, no ranges") << m_server->baseUrl() + QStringLiteral("/media/index-last.mp4");
    QTest::newRow("truncated file") << cut;
}

void VideoViewersTest::unplayableFileSaysSo()
{
    QFETCH(QString, url);
    const ViewerMessage own = ViewerMessage::none();
    auto *popup = new VideoPopupPc(url, own);
    // The spy is attached before the popup is shown, so an early failure is counted too.
    QSignalSpy failed(popup->video(), &MpvVideoView::failed);
    m_nav->showModal(popup);
    QTRY_VERIFY_WITH_TIMEOUT(failed.size() == 1, 20000);
    auto *label = popup->video()->findChild<QLabel *>(QStringLiteral("videoFailure"));
    QVERIFY(label);
    // The label is allowed to appear a little after the signal, hence the retry.
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("视频播放失败"));
    testsupport::closeOverlays(m_nav);

    auto *page = new VideoFullPlayer(url, own);
    m_nav->showModal(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->video()->hasFailed(), 20000);
    QVERIFY(!page->isLoading());
    label = page->video()->findChild<QLabel *>(QStringLiteral("videoFailure"));
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("视频播放失败"));
}

void VideoViewersTest::cleanup()
{
    // A failed QVERIFY returns from the test at once, so closing at the end of a test body would
    // be skipped; here it still happens.
    testsupport::closeOverlays(m_nav);
}

void VideoViewersTest::popupSizes_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QSizeF>("area");
    // The box is 85% of the window's width and the video area 20 less, in 16:9: 1280 * 0.85 =
    // 1088, 1088 - 20 = 1068, and 1068 * 9 / 16 = 600.75.
    QTest::newRow("1280x800") << QSizeF(1280, 800) << QSizeF(1068, 600.75);
    QTest::newRow("980x720") << QSizeF(980, 720) << QSizeF(813, 457.3125);
}

void VideoViewersTest::popupSizes()
{
    QFETCH(QSizeF, window);
    QFETCH(QSizeF, area);
    QCOMPARE(viewersizing::videoAreaSize(window), area);
    QCOMPARE(viewersizing::videoBoxSize(window), area + QSizeF(20, 20));
    // Only this row matches the size of the shared window, so only here can the real popup be laid
    // out and measured.
    if (window == QSizeF(1280, 800)) {
        auto *popup = new VideoPopupPc(QStringLiteral("https://cdn.example.com/v.mp4"), ViewerMessage::none());
        m_nav->showModal(popup);
        // The box height of 600.75 + 20 = 620.75 is rounded up to 621 whole pixels.
        QCOMPARE(popup->boxGeometry().size(), QSize(1088, 621));
        QCOMPARE(popup->boxGeometry().center(), m_nav->rect().center());
        // The button is 30 px square and 20 px from the window's top and right edges, so its left
        // edge is at 1230. It belongs to the window's corner, not the box's.
        QCOMPARE(popup->closeButton()->geometry(), QRect(1280 - 20 - 30, 20, 30, 30));
        QVERIFY(!popup->burnBadge());
    }
}

void VideoViewersTest::sourceRules_data()
{
    QTest::addColumn<QString>("url");
    // The expected answer for a peer's message; the next column holds the one for the user's own.
    // A peer gets http and https only, while the user may also name an absolute local path or a
    // file URL without a host.
    QTest::addColumn<bool>("peer");
    QTest::addColumn<bool>("own");
    QTest::newRow("https") << "https://oss.example.com/a.mp4?sig=1" << true << true;
    QTest::newRow("http") << "http://oss.example.com/a.mp4" << true << true;
    QTest::newRow("local path") << "/home/u/Videos/a.mp4" << false << true;
    QTest::newRow("file url") << "file:///home/u/a.mp4" << false << true;
    // A host in a file URL points to another machine, so it is refused even for the user's own
    // message.
    QTest::newRow("file url with host") << "file://evil/share/a.mp4" << false << false;
    QTest::newRow("relative") << "a.mp4" << false << false;
    // mpv opens many schemes of its own. These are refused for both kinds of trust, although the
    // player could handle them.
    QTest::newRow("mpv protocol") << "av://lavfi:testsrc" << false << false;
    QTest::newRow("edl") << "edl://%5%/etc/passwd" << false << false;
    QTest::newRow("ftp") << "ftp://host/a.mp4" << false << false;
}

void VideoViewersTest::sourceRules()
{
    QFETCH(QString, url);
    QFETCH(bool, peer);
    QFETCH(bool, own);
    QCOMPARE(MpvVideoView::acceptsSource(url, SourceTrust::Peer), peer);
    QCOMPARE(MpvVideoView::acceptsSource(url, SourceTrust::Own), own);
}

void VideoViewersTest::peerLocalFileIsRefused()
{
    ViewerMessage peer; // a peer's message naming a file on this machine
    auto *popup = new VideoPopupPc(m_clip, peer);
    QSignalSpy failed(popup->video(), &MpvVideoView::failed);
    m_nav->showModal(popup);
    QTRY_COMPARE(failed.size(), 1);
    // An empty source shows that the path never reached the player, which is stronger than
    // playback merely failing.
    QVERIFY(popup->video()->player()->source().isEmpty());
    QVERIFY(!popup->video()->player()->isPlaying());

    auto *page = new VideoFullPlayer(QStringLiteral("/etc/passwd"), peer);
    m_nav->showModal(page);
    QTRY_VERIFY(page->video()->hasFailed());
    QVERIFY(page->video()->player()->source().isEmpty());
    QVERIFY(!page->isLoading()); // the failure shows instead of the spinner; close still works
    // The guard turns null when the page is deleted, so the last check proves that the page is
    // gone and not just hidden.
    QPointer<VideoFullPlayer> guard(page);
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!guard);
}

// Closing is a state that lasts a moment: the first Escape enters it, and further keys or clicks
// before deletion must not finish the overlay again.
void VideoViewersTest::escapeTwiceClosesOnce()
{
    auto *popup = new VideoPopupPc(m_clip, ViewerMessage::none());
    QPointer<VideoPopupPc> guard(popup);
    QSignalSpy finished(popup, &ModalOverlay::finished);
    m_nav->showModal(popup);
    QTRY_VERIFY(popup->video()->player()->isPlaying());
    QTest::keyClick(popup, Qt::Key_Escape);
    QVERIFY(popup->isClosing());
    QVERIFY(!popup->isFinished()); // 80 ms pass before it goes
    QTest::keyClick(popup, Qt::Key_Escape);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5)); // outside the box, during the wait
    QTRY_VERIFY(!guard);
    // The spy keeps its own list, so the count can be read after the popup has been deleted.
    QCOMPARE(finished.size(), 1);

    // A click on the box does not close; one outside does.
    auto *second = new VideoPopupPc(m_clip, ViewerMessage::none());
    QPointer<VideoPopupPc> g2(second);
    m_nav->showModal(second);
    const QPoint onBox = second->boxGeometry().topLeft() + QPoint(4, 4);
    QWidget *box = second->childAt(onBox);
    QVERIFY(box);
    // QTest delivers the click straight to the widget it is given, so the test looks up the child
    // under the point itself and converts the point to that child's coordinates.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->mapFrom(second, onBox));
    QVERIFY(!second->isClosing());
    // In the 1280 px window the 1088 px box starts at x = 96, so 5, 5 lies well outside it.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!g2);
}

// On the desktop the countdown waits for the clip to end. The test then plays the countdown itself
// by setting the notifier, so the badge and the closing don't depend on real seconds.
void VideoViewersTest::desktopBurnStartsOnCompletion()
{
    int started = 0;
    auto notifier = std::make_shared<BurnLeftNotifier>();
    // The user's own message: its local file may play.
    const ViewerMessage msg = testsupport::burnMessage(2, &started, notifier);
    auto *popup = new VideoPopupPc(m_clip, msg);
    QPointer<VideoPopupPc> guard(popup);
    QSignalSpy began(popup->video(), &MpvVideoView::playbackStarted);
    QSignalSpy completed(popup->video(), &MpvVideoView::completed);
    m_nav->showModal(popup);
    QVERIFY(popup->burnBadge());
    QCOMPARE(popup->burnBadge()->text(), QStringLiteral("2s"));
    QTRY_VERIFY_WITH_TIMEOUT(began.size() == 1, 20000);
    QCOMPARE(started, 0); // playing is not enough
    QTRY_VERIFY_WITH_TIMEOUT(completed.size() == 1, 20000);
    QCOMPARE(started, 1);
    // The end of the clip starts the countdown but leaves the popup open; only the notifier
    // reaching zero closes it.
    QVERIFY(guard);
    emit popup->video()->player()->finished(); // a replay ending does not start it again
    QCOMPARE(started, 1);
    notifier->setValue(1);
    QCOMPARE(popup->burnBadge()->text(), QStringLiteral("1s"));
    notifier->setValue(0);
    // Closing begins within setValue itself, while deletion follows later and has to be waited
    // for.
    QVERIFY(popup->isClosing());
    QTRY_VERIFY(!guard);
}

// Unlike the desktop popup, the page starts the countdown as soon as playback begins, without
// waiting for the end.
void VideoViewersTest::mobileBurnStartsWithPlaybackAndPlaceholderHasNone()
{
    int started = 0;
    auto notifier = std::make_shared<BurnLeftNotifier>();
    const ViewerMessage msg = testsupport::burnMessage(5, &started, notifier);
    auto *page = new VideoFullPlayer(m_clip, msg);
    QPointer<VideoFullPlayer> guard(page);
    m_nav->showModal(page);
    // Checked before events are processed again, so the spinner must be there from the moment the
    // page is shown.
    QVERIFY(page->isLoading());
    QCOMPARE(page->burnBadge()->text(), QStringLiteral("5s"));
    QTRY_VERIFY_WITH_TIMEOUT(started == 1, 20000);
    QVERIFY(!page->isLoading());
    notifier->setValue(4);
    QCOMPARE(page->burnBadge()->text(), QStringLiteral("4s"));
    notifier->setValue(0);
    QTRY_VERIFY(!guard);

    // A picker preview: no badge, no countdown.
    auto *preview = new VideoFullPlayer(m_clip, ViewerMessage::none());
    QSignalSpy began(preview->video(), &MpvVideoView::playbackStarted);
    m_nav->showModal(preview);
    QVERIFY(!preview->burnBadge());
    QTRY_VERIFY_WITH_TIMEOUT(began.size() == 1, 20000);
    // Still the 1 from the burn message above: the preview has played and added nothing.
    QCOMPARE(started, 1);
}

void VideoViewersTest::rendersFrames()
{
    auto *popup = new VideoPopupPc(m_clip, ViewerMessage::none());
    m_nav->showModal(popup);
    MpvVideoSurface *surface = popup->video()->surface();
    // Checked without a wait, so the render context must exist by the time showModal returns.
    QVERIFY(surface->hasRenderContext());
    // The window as the user sees it where the picture is, grabbed as each frame arrives.
    QWidget *window = m_nav->window();
    QList<QImage> shots;
    const QMetaObject::Connection grabbing = connect(surface, &MpvVideoSurface::frameRendered, this, [&] {
        // Stops at eight pictures, since each is a full copy of the video area and frames keep
        // arriving during the wait.
        if (shots.size() < 8)
            shots.append(window->grab(QRect(surface->mapTo(window, QPoint()), surface->size())).toImage());
    });
    QTRY_VERIFY_WITH_TIMEOUT(shots.size() >= 4, 20000);
    // Fixes the list before it is examined; the slot writes to it by reference.
    disconnect(grabbing);
    // The middle of the picture (away from the controls and the bars of another shape) is
    // the clip's colour sweep, and the moving bar makes the pictures differ.
    const auto middle = [](const QImage &shot) {
        // Keeps the central half in each direction: a shot 800 px wide gives x from 200 to 599.
        // Converting to one format makes the pictures comparable pixel by pixel.
        return shot.copy(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2)
            .convertToFormat(QImage::Format_RGB32);
    };
    // Starts at 1 for the first picture; each one that differs from its predecessor adds one.
    int distinct = 1;
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const QImage m = middle(shots[i]);
        int lit = 0, all = 0;
        for (int y = 0; y < m.height(); y += 6)
            for (int x = 0; x < m.width(); x += 6, ++all)
                lit += qGray(m.pixel(x, y)) > 40;
        // More than half of the sampled points must be brighter than 40: of 100 points, at least
        // 51. An empty grab has no points and fails as well, because 0 > 0 is false.
        QVERIFY2(lit * 2 > all, qPrintable(QStringLiteral("shot %1: %2 of %3 points lit").arg(i).arg(lit).arg(all)));
        // The i > 0 test comes first so that shots[-1] is never read. Only neighbours are
        // compared, so a picture that returns later counts again.
        distinct += i > 0 && m != middle(shots[i - 1]);
    }
    QVERIFY2(distinct >= 2, "the window shows one still picture");
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the definition, for the signals and slots to link.
JIXUN_TEST_MAIN(VideoViewersTest)
#include "video_viewers_test.moc"
