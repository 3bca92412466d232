// The desktop video popup and the mobile video page with a clip encoded at test time.
#include "test_clip.h"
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

#include <QPointer>
#include <QSignalSpy>

class VideoViewersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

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
    AppNavigator *m_nav = nullptr;
    QString m_clip;
};

void VideoViewersTest::initTestCase()
{
    DialogOverlay::setAnimationsEnabled(false);
    m_clip = testsupport::homeDir() + QStringLiteral("/clip.mp4");
    QVERIFY2(testsupport::writeTestClip(m_clip, 20), "the MPEG-4 encoder of libavcodec is missing");
    m_nav = testsupport::navigatorWindow({1280, 800});
}

void VideoViewersTest::cleanup()
{
    testsupport::closeOverlays(m_nav);
}

void VideoViewersTest::popupSizes_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QSizeF>("area");
    QTest::newRow("1280x800") << QSizeF(1280, 800) << QSizeF(1068, 600.75);
    QTest::newRow("980x720") << QSizeF(980, 720) << QSizeF(813, 457.3125);
}

void VideoViewersTest::popupSizes()
{
    QFETCH(QSizeF, window);
    QFETCH(QSizeF, area);
    QCOMPARE(viewersizing::videoAreaSize(window), area);
    QCOMPARE(viewersizing::videoBoxSize(window), area + QSizeF(20, 20));
    if (window == QSizeF(1280, 800)) {
        auto *popup = new VideoPopupPc(QStringLiteral("https://cdn.example.com/v.mp4"), ViewerMessage::none());
        m_nav->showModal(popup);
        QCOMPARE(popup->boxGeometry().size(), QSize(1088, 621));
        QCOMPARE(popup->boxGeometry().center(), m_nav->rect().center());
        QCOMPARE(popup->closeButton()->geometry(), QRect(1280 - 20 - 30, 20, 30, 30));
        QVERIFY(!popup->burnBadge());
    }
}

void VideoViewersTest::sourceRules_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("peer");
    QTest::addColumn<bool>("own");
    QTest::newRow("https") << "https://oss.example.com/a.mp4?sig=1" << true << true;
    QTest::newRow("http") << "http://oss.example.com/a.mp4" << true << true;
    QTest::newRow("local path") << "/home/u/Videos/a.mp4" << false << true;
    QTest::newRow("file url") << "file:///home/u/a.mp4" << false << true;
    QTest::newRow("file url with host") << "file://evil/share/a.mp4" << false << false;
    QTest::newRow("relative") << "a.mp4" << false << false;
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
    QVERIFY(popup->video()->player()->source().isEmpty());
    QVERIFY(!popup->video()->player()->isPlaying());

    auto *page = new VideoFullPlayer(QStringLiteral("/etc/passwd"), peer);
    m_nav->showModal(page);
    QTest::qWait(100);
    QVERIFY(page->video()->player()->source().isEmpty());
    QVERIFY(page->isLoading()); // the page keeps its spinner; the close button still works
    QPointer<VideoFullPlayer> guard(page);
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!guard);
}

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
    QCOMPARE(finished.size(), 1);

    // A click on the box does not close; one outside does.
    auto *second = new VideoPopupPc(m_clip, ViewerMessage::none());
    QPointer<VideoPopupPc> g2(second);
    m_nav->showModal(second);
    const QPoint onBox = second->boxGeometry().topLeft() + QPoint(4, 4);
    QWidget *box = second->childAt(onBox);
    QVERIFY(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->mapFrom(second, onBox));
    QVERIFY(!second->isClosing());
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!g2);
}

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
    QVERIFY(guard);
    emit popup->video()->player()->finished(); // a replay ending does not start it again
    QCOMPARE(started, 1);
    notifier->setValue(1);
    QCOMPARE(popup->burnBadge()->text(), QStringLiteral("1s"));
    notifier->setValue(0);
    QVERIFY(popup->isClosing());
    QTRY_VERIFY(!guard);
}

void VideoViewersTest::mobileBurnStartsWithPlaybackAndPlaceholderHasNone()
{
    int started = 0;
    auto notifier = std::make_shared<BurnLeftNotifier>();
    const ViewerMessage msg = testsupport::burnMessage(5, &started, notifier);
    auto *page = new VideoFullPlayer(m_clip, msg);
    QPointer<VideoFullPlayer> guard(page);
    m_nav->showModal(page);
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
    QCOMPARE(started, 1);
}

void VideoViewersTest::rendersFrames()
{
    if (!MpvGlSurface::glAvailable())
        QSKIP("No OpenGL context on this platform: the video plays (checked above) but its pictures are not drawn");
    auto *popup = new VideoPopupPc(m_clip, ViewerMessage::none());
    m_nav->showModal(popup);
    MpvGlSurface *surface = popup->video()->surface();
    QVERIFY(surface);
    QTRY_VERIFY_WITH_TIMEOUT(surface->hasRenderContext(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(surface->framesRendered() > 3, 20000);
    const QImage frame = surface->grabFramebuffer();
    int lit = 0;
    for (int y = 0; y < frame.height(); y += 8)
        for (int x = 0; x < frame.width(); x += 8)
            lit += qGray(frame.pixel(x, y)) > 40;
    QVERIFY2(lit > 10, "the drawn frame is black");
}

JIXUN_TEST_MAIN(VideoViewersTest)
#include "video_viewers_test.moc"
