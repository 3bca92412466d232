// Opens the desktop image viewer and the video popup side by side on a generated image
// and clip, and prints how long each took to show its content. With "--hold SECONDS" the
// windows stay up (for a screenshot) before the program ends.
#include "test_clip.h"

#include "widgets/app_navigator.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/pc/video_full_player_pc.h"
#include "widgets/viewer/image_pager.h"
#include "widgets/viewer/mpv_video_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Paints a 1200x900 scene and saves it as photo.png in `dir`. The gradient runs down the full
// height, so its stop at 0.6 falls at y = 540.
QString writePhoto(const QString &dir)
{
    QImage img(1200, 900, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor(0x4f, 0x9d, 0xe0));
    sky.setColorAt(0.6, QColor(0xf6, 0xd3, 0x8a));
    sky.setColorAt(1, QColor(0x3a, 0x6b, 0x3a));
    p.fillRect(img.rect(), sky);
    p.setBrush(QColor(0xff, 0xe0, 0x66));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(850, 260), 110, 110);
    p.setBrush(QColor(0x2e, 0x4d, 0x2e));
    p.drawPolygon(QPolygonF{{0, 900}, {300, 480}, {620, 900}});
    p.drawPolygon(QPolygonF{{380, 900}, {760, 560}, {1200, 900}});
    // The painter has to finish with the image before it is saved and goes out of scope.
    p.end();
    const QString path = dir + QStringLiteral("/photo.png");
    img.save(path);
    return path;
}

// Pushes a plain page first, so the navigator has something beneath the modal shown later. At a
// width of 630, x = 5 ends at 635 and leaves a gap of 10 before the second window at 645.
AppNavigator *window(int x, const QString &title)
{
    auto *nav = new AppNavigator;
    nav->setWindowTitle(title);
    auto *page = new QWidget;
    page->setStyleSheet(QStringLiteral("background:#f5f5f5;"));
    nav->push(page);
    nav->setGeometry(x, 10, 630, 760);
    nav->show();
    return nav;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    int holdS = 0;
    const QStringList args = app.arguments();
    // A trailing "--hold" without a value is ignored, and text that is not a number gives 0; both
    // end up with the minimum run time set below.
    if (const auto i = args.indexOf(QStringLiteral("--hold")); i >= 0 && i + 1 < args.size())
        holdS = args[i + 1].toInt();

    // Deletes the photo and clip when it is destroyed, so it must outlive the event loop in which
    // the viewers use them.
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.path());
    const QString clip = dir.path() + QStringLiteral("/clip.mp4");
    QElapsedTimer t;
    t.start();
    if (!testsupport::writeTestClip(clip, 250, 640, 360)) {
        std::fprintf(stderr, "cannot encode the test clip\n");
        return 1;
    }
    std::printf("clip encoded (250 frames 640x360): %lld ms\n", t.elapsed());

    AppNavigator *left = window(5, QStringLiteral("图片查看"));
    AppNavigator *right = window(645, QStringLiteral("视频播放"));
    // The navigators exist before any other, so the first one is the root; both are used directly.

    t.restart();
    auto *viewer = new FullImageGalleryViewPC({photo, photo}, 0, QStringLiteral("pc_img_"), ViewerMessage::none());
    left->showModal(viewer);
    // A scale change counts as the image being shown only once the page holds an image. The static
    // flag keeps later zooming from printing again.
    QObject::connect(viewer->pageView(0), &ZoomImageView::scaleChanged, viewer, [viewer, &t] {
        static bool once = false;
        if (!once && viewer->pageView(0)->hasImage()) {
            once = true;
            std::printf("image viewer: image shown after %lld ms\n", t.elapsed());
        }
    });

    // A second timer is needed because the image callback may still read `t` while the popup is
    // loading.
    QElapsedTimer tv;
    tv.start();
    ViewerMessage own = ViewerMessage::none();
    auto *popup = new VideoPopupPc(clip, own);
    right->showModal(popup);
    MpvVideoView *video = popup->video();
    QObject::connect(video, &MpvVideoView::playbackStarted, video, [&tv] {
        std::printf("video popup: playback started after %lld ms\n", tv.elapsed());
    });
    MpvVideoSurface *s = video->surface();
    // Reports progress at every 50th frame: one full pass over the 250-frame clip can give five
    // lines, at 50, 100, 150, 200 and 250.
    QObject::connect(s, &MpvVideoSurface::frameRendered, s, [s, &tv] {
        if (s->framesRendered() % 50 == 0)
            std::printf("video popup: %d frames drawn after %lld ms\n", s->framesRendered(), tv.elapsed());
    });

    // Without "--hold" the loop runs for 3000 ms, which is the time both viewers have to report;
    // "--hold 10" gives 10000 ms, while "--hold 1" still gives 3000.
    QTimer::singleShot(std::max(holdS, 3) * 1000, &app, &QApplication::quit);
    const int rc = app.exec();
    std::fflush(stdout);
    return rc;
}
