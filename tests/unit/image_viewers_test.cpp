// The desktop image viewer and the mobile gallery: sizing, paging, zoom, keys, saving
// and the burn countdown, offscreen with images written at test time.
#include "test_support.h"
#include "viewer_fixture.h"

#include "core/media/image_saver.h"
#include "platform/photo_gallery.h"
#include "platform/system_opener.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/full_image_gallery_view.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/viewer/image_pager.h"
#include "widgets/viewer/viewer_parts.h"
#include "widgets/viewer/viewer_sizing.h"

#include <QBuffer>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QWheelEvent>

namespace {

QString writeImage(const QString &dir, const QString &name, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0x33, 0x99, 0xcc));
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is saved. The yellow part covers the top left quarter, 200 x 150 for the
    // 400 x 300 picture.
    QPainter(&img).fillRect(QRect(QPoint(0, 0), size / 2), Qt::yellow);
    const QString path = dir + u'/' + name;
    img.save(path, "PNG");
    return path;
}

// Collects the texts of the toasts that exist at this moment, including ones left from an earlier
// step. Callers therefore look for a text in the list and do not compare the whole list.
QStringList toastTexts(AppNavigator *nav)
{
    QStringList out;
    for (QWidget *w : nav->findChildren<QWidget *>(QStringLiteral("TopToast")))
        out.append(w->accessibleName());
    return out;
}

void sendWheel(QWidget *w, int deltaY, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // Only the angle delta is set, as with an ordinary mouse wheel, where one notch is 120. The
    // event is delivered synchronously, so the caller can check the new scale on its next line.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// The tests open viewers as modals over one shared navigator window and drive them with real key,
// mouse and wheel events or direct calls. Pictures arrive asynchronously, so a test first waits
// until the box size or base scale is known and only then checks numbers. Closing deletes a viewer
// later, which the tests observe through a QPointer. cleanup() puts the shared state back after
// each test.
class ImageViewersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void dialogSizes_data();
    void dialogSizes();
    void viewerSizesBoxFromImage();
    void nothingShowsThroughTheBox();
    void indexClamping_data();
    void indexClamping();
    void wheelZoomAndSwipeRule();
    void keysPageToggleAndClose();
    void burnMode();
    void saveAndOpenFolder();
    void peerLocalPathIsNeverRead();

    void galleryTapsAndZoom();
    void gallerySaveAndBurn();

private:
    FullImageGalleryViewPC *openPc(const QStringList &images, int index, ViewerMessage msg);
    AppNavigator *m_nav = nullptr;
    QString m_dir;
    QString m_wide, m_square, m_tall, m_photo;
};

void ImageViewersTest::initTestCase()
{
    DialogOverlay::setAnimationsEnabled(false);
    m_dir = testsupport::homeDir() + QStringLiteral("/imgs");
    QDir().mkpath(m_dir);
    // The shapes match the aspects in the sizing table: 4:3, 16:9 and 9:16, with a square as the
    // fourth picture.
    m_photo = writeImage(m_dir, QStringLiteral("photo.png"), {400, 300});
    m_wide = writeImage(m_dir, QStringLiteral("wide.png"), {640, 360});
    m_tall = writeImage(m_dir, QStringLiteral("tall.png"), {180, 320});
    m_square = writeImage(m_dir, QStringLiteral("square.png"), {200, 200});
    // The box sizes expected from opened viewers follow from this window size, so a test that
    // resizes the window has to set it back.
    m_nav = testsupport::navigatorWindow({1280, 800});
}

// Runs after each test and each data row. The opener callback and the photo gallery are global and
// refer to local variables of the test that set them, so they must not stay in place for the next
// one.
void ImageViewersTest::cleanup()
{
    testsupport::closeOverlays(m_nav);
    systemopener::setHandler({});
    PhotoGallery::setInstance(nullptr);
}

// Shows a desktop viewer over the shared window. The pointer is valid only until the viewer
// closes, so tests that close it keep a QPointer beside it.
FullImageGalleryViewPC *ImageViewersTest::openPc(const QStringList &images, int index, ViewerMessage msg)
{
    auto *v = new FullImageGalleryViewPC(images, index, QStringLiteral("pc_img_"), std::move(msg));
    m_nav->showModal(v);
    return v;
}

void ImageViewersTest::dialogSizes_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<bool>("full");
    QTest::addColumn<qreal>("aspect");
    QTest::addColumn<QSizeF>("box");
    // The expected boxes fit one pattern: 64 of the available height is kept beside the picture,
    // and the picture's aspect sets the width. Here 640 - 64 = 576, and 576 x 4 / 3 = 768.
    QTest::newRow("1280x800 4:3") << QSizeF(1280, 800) << false << 4.0 / 3 << QSizeF(768, 640);
    QTest::newRow("1280x800 16:9") << QSizeF(1280, 800) << false << 16.0 / 9 << QSizeF(1024, 640);
    // By aspect alone a 9:16 picture would need a width of just 324. The box takes the whole
    // available area instead.
    QTest::newRow("1280x800 9:16") << QSizeF(1280, 800) << false << 9.0 / 16 << QSizeF(1075.2, 640);
    // Full view leaves smaller margins: the height is 720, and (720 - 64) x 4 / 3 = 874.667.
    QTest::newRow("1280x800 full 4:3") << QSizeF(1280, 800) << true << 4.0 / 3 << QSizeF(874.667, 720);
    // Here the width is the limit: 1075.2 / 3 = 358.4 for the picture, and 64 more gives 422.4.
    QTest::newRow("1280x800 panorama") << QSizeF(1280, 800) << false << 3.0 << QSizeF(1075.2, 422.4);
    QTest::newRow("980x720 4:3") << QSizeF(980, 720) << false << 4.0 / 3 << QSizeF(682.667, 576);
    // 512 x 16 / 9 would be about 910, wider than the 823.2 available, so the height follows from
    // the width: 463.05 + 64 = 527.05.
    QTest::newRow("980x720 16:9") << QSizeF(980, 720) << false << 16.0 / 9 << QSizeF(823.2, 527.05);
    QTest::newRow("980x720 full 9:16") << QSizeF(980, 720) << true << 9.0 / 16 << QSizeF(921.2, 648);
}

void ImageViewersTest::dialogSizes()
{
    QFETCH(QSizeF, window);
    QFETCH(bool, full);
    QFETCH(qreal, aspect);
    QFETCH(QSizeF, box);
    const QSizeF got = viewersizing::imageDialogSize(window, full, aspect);
    // The table holds rounded values such as 874.667, so an exact comparison would fail.
    QVERIFY2(qAbs(got.width() - box.width()) < 0.01 && qAbs(got.height() - box.height()) < 0.01,
             qPrintable(QStringLiteral("%1x%2").arg(got.width()).arg(got.height())));
    if (window == QSizeF(1280, 800) && !full) {
        // Margins are per side, 8% of the width and 10% of the height. Taken off twice they leave
        // 1280 - 204.8 = 1075.2 and 800 - 160 = 640.
        QCOMPARE(viewersizing::imageMargins(window, false), QSizeF(102.4, 80));
        QCOMPARE(viewersizing::imageAvailable(window, false), QSizeF(1075.2, 640));
    }
}

void ImageViewersTest::viewerSizesBoxFromImage()
{
    auto *v = openPc({m_photo, m_wide, m_tall}, 0, ViewerMessage::none());
    // The size stays empty until the picture has been measured, so it must not be read before this
    // wait.
    QTRY_VERIFY(v->dialogSize().has_value());
    QCOMPARE(v->dialogSize()->toSize(), QSize(768, 640));
    QCOMPARE(v->boxGeometry().size(), QSize(768, 640));
    QCOMPARE(v->boxGeometry().center(), m_nav->rect().center());
    QTRY_VERIFY(v->baseScale(0).has_value());

    // A window resize keeps the box until the next page change or full-view toggle.
    m_nav->resize(1100, 760);
    QCOMPARE(v->boxGeometry().size(), QSize(768, 640));
    // Back to the original size before paging, because goNext() computes the box anew from the
    // window as it is then.
    m_nav->resize(1280, 800);
    v->goNext();
    QCOMPARE(v->index(), 1);
    QTRY_COMPARE(v->dialogSize()->toSize(), QSize(1024, 640));
    v->toggleFullView();
    // The expected value comes from the sizing function itself, so this checks that the viewer
    // passes the full-view flag and the aspect of the current picture. The arithmetic is covered
    // by dialogSizes().
    QTRY_COMPARE(v->dialogSize()->toSize(), viewersizing::imageDialogSize({1280, 800}, true, 16.0 / 9).toSize());
    QVERIFY(v->backdropOpacity() >= 0.70);

    // An image that cannot be read keeps the 16:9 box.
    auto *broken = openPc({m_dir + QStringLiteral("/missing.png")}, 0, ViewerMessage::none());
    QTRY_VERIFY(broken->dialogSize().has_value());
    QCOMPARE(broken->dialogSize()->toSize(), QSize(1024, 640));
    // The tag is built from the prefix and a hash of the path, so it exists even for a picture
    // that cannot be loaded.
    QCOMPARE(broken->heroTag(0), QStringLiteral("pc_img_") + QString::number(imagesaver::stableHash(m_dir + QStringLiteral("/missing.png"))));
}

void ImageViewersTest::indexClamping_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("prev");
    QTest::addColumn<bool>("next");
    // An index outside the list moves to the nearest end, -3 to 0 and 10 to 3. The counter starts
    // at 1, and at either end the button leading out of the list is disabled.
    QTest::newRow("below") << 4 << -3 << 0 << "1/4" << false << true;
    QTest::newRow("above") << 4 << 10 << 3 << "4/4" << true << false;
    QTest::newRow("middle") << 4 << 2 << 2 << "3/4" << true << true;
    QTest::newRow("single") << 1 << 0 << 0 << "1/1" << false << false;
}

void ImageViewersTest::indexClamping()
{
    QFETCH(int, count);
    QFETCH(int, initial);
    QFETCH(int, index);
    QFETCH(QString, counter);
    QFETCH(bool, prev);
    QFETCH(bool, next);
    const QStringList all{m_photo, m_wide, m_tall, m_square};
    // Takes the first pictures of the list, as many as the row asks for.
    auto *v = openPc(all.mid(0, count), initial, ViewerMessage::none());
    QCOMPARE(v->index(), index);
    QCOMPARE(v->counterText(), counter);
    QCOMPARE(v->toolButton(QStringLiteral("上一张(←)"))->isEnabled(), prev);
    QCOMPARE(v->toolButton(QStringLiteral("下一张(→)"))->isEnabled(), next);
}

void ImageViewersTest::wheelZoomAndSwipeRule()
{
    auto *v = openPc({m_photo, m_wide}, 0, ViewerMessage::none());
    QTRY_VERIFY(v->baseScale(0).has_value());
    // Kept as a number, since the later checks are multiples of the scale at which the picture
    // first fits.
    const qreal base = *v->baseScale(0);
    ZoomImageView *page = v->pageView(0);
    QVERIFY(v->canSwipePage());

    sendWheel(page, 120);
    // One notch multiplies the scale by 1.12. From here on the picture is larger than its fit, so
    // dragging has to be left to the picture and paging by swipe is off.
    QVERIFY(qAbs(*page->scale() - base * 1.12) < 1e-6);
    QVERIFY(!v->canSwipePage());
    QVERIFY(!v->pager()->swipeEnabled());
    sendWheel(page, 120, Qt::ControlModifier);
    // With Ctrl a notch multiplies by 1.25, on top of what is already there: 1.12 x 1.25 = 1.4
    // times the base.
    QVERIFY(qAbs(*page->scale() - base * 1.12 * 1.25) < 1e-6);
    // Starting from 1.4, seven such steps already pass 6, so forty leave no doubt that the limit
    // holds.
    for (int i = 0; i < 40; ++i)
        sendWheel(page, 120, Qt::ControlModifier);
    QVERIFY(qAbs(*page->scale() - 6 * base) < 1e-6); // never above six times the base
    QVERIFY(v->backdropOpacity() <= 0.85);

    sendWheel(page, 0); // no vertical movement zooms out
    QVERIFY(*page->scale() < 6 * base);
    // At 1.12 a notch, about 16 notches make up a factor of six; sixty go well past the base if
    // nothing stops them.
    for (int i = 0; i < 60; ++i)
        sendWheel(page, -120);
    QVERIFY(qAbs(*page->scale() - base) < 1e-6); // never below the base
    QVERIFY(v->canSwipePage());

    // Zoomed: dragging does not page, the arrow keys still do.
    sendWheel(page, 120);
    QTest::mousePress(v->pager(), Qt::LeftButton, {}, QPoint(700, 300));
    QTest::mouseMove(v->pager(), QPoint(100, 300));
    QTest::mouseRelease(v->pager(), Qt::LeftButton, {}, QPoint(100, 300));
    QCOMPARE(v->index(), 0);
    QTest::keyClick(v, Qt::Key_Right);
    QCOMPARE(v->index(), 1);
    // Paging drops the zoom. The new page may not be measured yet, so its base scale is read only
    // if it is there, and compared again after the wait.
    QVERIFY(!v->baseScale(1).has_value() || v->currentScale() == *v->baseScale(1));
    QTRY_VERIFY(v->baseScale(1).has_value());
    QCOMPARE(v->currentScale(), *v->baseScale(1));

    // At the base scale a drag pages.
    QTest::mousePress(v->pager(), Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(v->pager(), QPoint(300, 300));
    QTest::mouseMove(v->pager(), QPoint(700, 300));
    QTest::mouseRelease(v->pager(), Qt::LeftButton, {}, QPoint(700, 300));
    // Dragging to the right goes back, from the second picture to the first.
    QCOMPARE(v->index(), 0);
}

void ImageViewersTest::keysPageToggleAndClose()
{
    auto *v = openPc({m_photo, m_wide, m_tall}, 1, ViewerMessage::none());
    QPointer<FullImageGalleryViewPC> guard(v);
    QTRY_VERIFY(v->baseScale(1).has_value());
    QTest::keyClick(v, Qt::Key_Left);
    QCOMPARE(v->index(), 0);
    QTest::keyClick(v, Qt::Key_Left); // at the first image nothing happens
    QCOMPARE(v->index(), 0);
    QTest::keyClick(v, Qt::Key_Space);
    QVERIFY(v->isFullView());
    // The same button changes its label and its icon with the mode, so in full view it is found
    // under the label for leaving it.
    QCOMPARE(v->toolButton(QStringLiteral("收起(空格)"))->viewerIcon(), ViewerIcon::ExitFullView);
    // The larger box gives the picture another base scale, so wait for it before zooming.
    QTRY_VERIFY(v->baseScale(0).has_value());
    sendWheel(v->pageView(0), 120);
    QTest::keyClick(v, Qt::Key_0);
    QCOMPARE(*v->pageView(0)->scale(), *v->baseScale(0));
    // A repeated key is ignored; Escape closes.
    QKeyEvent rep(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    // An auto-repeat press is built by hand because keyClick() does not produce one. From the
    // first picture an accepted Right key would lead to index 1.
    QCoreApplication::sendEvent(v, &rep);
    QCOMPARE(v->index(), 0);
    QTest::keyClick(v, Qt::Key_Escape);
    // The object is deleted some time after the key press, so this has to be waited for.
    QTRY_VERIFY(!guard);

    // A click on the backdrop closes, one on the box does not.
    auto *w = openPc({m_photo}, 0, ViewerMessage::none());
    QPointer<FullImageGalleryViewPC> g2(w);
    QTRY_VERIFY(w->dialogSize().has_value());
    QTest::mouseClick(w->pager(), Qt::LeftButton, {}, QPoint(20, 20));
    // A viewer that has closed may still exist for a moment, so the pointer alone would not show
    // that it is still open.
    QVERIFY(g2 && !w->isFinished());
    // The 768 x 640 box is centred in 1280 x 800 and starts at (256, 80), so this point lies on
    // the backdrop.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!g2);
}

void ImageViewersTest::burnMode()
{
    int started = 0;
    auto notifier = std::make_shared<BurnLeftNotifier>();
    ViewerMessage msg = testsupport::burnMessage(5, &started, notifier);
    auto *v = openPc({m_photo, m_wide}, 0, msg);
    QPointer<FullImageGalleryViewPC> guard(v);
    // Counts how often the viewer asks for the countdown to start: once, although the message
    // holds two pictures.
    QTRY_COMPARE(started, 1);
    QVERIFY(v->burnBadge());
    QCOMPARE(v->burnBadge()->text(), QStringLiteral("5s"));
    // A message that burns offers no way to keep the picture: saving and the folder are gone along
    // with reset, while closing stays.
    QVERIFY(!v->toolButton(QStringLiteral("复位(0)")));
    QVERIFY(!v->toolButton(QStringLiteral("保存")));
    QVERIFY(!v->toolButton(QStringLiteral("打开文件夹")));
    QVERIFY(v->toolButton(QStringLiteral("关闭(ESC)")));
    notifier->setValue(3);
    QCOMPARE(v->burnBadge()->text(), QStringLiteral("3s"));
    // Reaching zero closes the viewer without any input.
    notifier->setValue(0);
    QTRY_VERIFY(!guard);

    // A countdown already running is not started again; the badge shows its value.
    msg.burnStarted = true;
    notifier->setValue(4);
    auto *w = openPc({m_photo}, 0, msg);
    // Something that must not happen cannot be polled for, so a wrong second start gets 50 ms to
    // show up.
    QTest::qWait(50);
    QCOMPARE(started, 1);
    QCOMPARE(w->burnBadge()->text(), QStringLiteral("4s"));
}

// The band under a picture and the sides beside a narrow one are the box's own: the page
// under the viewer never shows through them.
void ImageViewersTest::nothingShowsThroughTheBox()
{
    QWidget *page = m_nav->currentPage();
    page->setAutoFillBackground(true);
    QPalette red = page->palette();
    red.setColor(QPalette::Window, Qt::red);
    page->setPalette(red);
    // The page is shared with the other tests. The guard runs even when a failed check leaves the
    // function early, so the fill does not stay on.
    const auto restore = qScopeGuard([page] { page->setAutoFillBackground(false); });
    // The narrow picture is chosen because its box is much wider than the picture, which leaves
    // free areas at the sides.
    auto *v = openPc({m_tall}, 0, ViewerMessage::none());
    QTRY_VERIFY(v->dialogSize().has_value() && v->baseScale(0).has_value());
    const QRect box = v->boxGeometry();
    const QImage shot = m_nav->grab().toImage();
    // One sample is taken 4 pixels above the bottom edge and one beside the picture at half
    // height. Both belong to the box and must have the same opaque colour.
    const QColor band = shot.pixelColor(box.left() + 24, box.bottom() - 4);
    const QColor side = shot.pixelColor(box.left() + 6, box.center().y());
    QCOMPARE(band, side);
    QCOMPARE(band.alpha(), 255);
    // The same however the page under it is coloured.
    QVERIFY2(band.red() == band.green() && band.green() == band.blue(), qPrintable(band.name()));
}

void ImageViewersTest::saveAndOpenFolder()
{
    auto *v = openPc({m_photo}, 0, ViewerMessage::none());
    QTRY_VERIFY(v->dialogSize().has_value());
    auto save = v->saveCurrent();
    QCoro::waitFor(save);
    QVERIFY(toastTexts(m_nav).contains(QStringLiteral("保存成功")));
    const QString folder = imagesaver::downloadFolder();
    QVERIFY(folder.endsWith(QStringLiteral("/澄话")));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // One file means that no earlier test has saved into this folder. A test added before this one
    // that saves there would break the count.
    QCOMPARE(files.size(), 1);
    // Written unchanged, under the name of what it is: PNG bytes as ".png".
    QVERIFY2(files[0].endsWith(u'_' + QString::number(imagesaver::stableHash(m_photo)) + QStringLiteral(".png")), qPrintable(files[0]));
    QFile a(m_photo), b(folder + u'/' + files[0]);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), a.readAll());
    // Names a file for an 8 x 8 picture in the given format. The pixels are never set, because the
    // ending depends only on what kind of data the bytes are.
    const auto named = [](const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&buffer, format);
        return imagesaver::fileName(QStringLiteral("a"), 1, bytes);
    };
    QVERIFY(named("JPEG").endsWith(QStringLiteral(".jpg")));
    QVERIFY(named("BMP").endsWith(QStringLiteral(".bmp")));
    // Bytes of no known kind still get an ending, .jpg.
    QVERIFY(imagesaver::fileName(QStringLiteral("a"), 1, "not a picture").endsWith(QStringLiteral(".jpg")));

    QStringList opened;
    systemopener::setHandler([&opened](const QString &p) {
        opened << p;
        // Returning false stands for a system that could not open the folder, which has to lead to
        // the error toast. No real file manager is started.
        return false;
    });
    v->openSaveFolder();
    QCOMPARE(opened, QStringList{folder});
    QTRY_VERIFY(toastTexts(m_nav).contains(QStringLiteral("打开文件夹失败：") + folder));
}

void ImageViewersTest::peerLocalPathIsNeverRead()
{
    ViewerMessage peer; // trust defaults to Peer
    auto *v = openPc({m_photo}, 0, peer);
    QTRY_VERIFY(v->dialogSize().has_value());
    // The file exists and is 4:3, so measuring it would have given 768 x 640. The default box
    // shows that it was not looked at.
    QCOMPARE(v->dialogSize()->toSize(), QSize(1024, 640)); // not measured: 16:9
    QVERIFY(!v->pageView(0)->hasImage());
    const int before = int(QDir(imagesaver::downloadFolder()).entryList(QDir::Files).size());
    auto save = v->saveCurrent();
    QCoro::waitFor(save);
    QVERIFY(toastTexts(m_nav).contains(QStringLiteral("保存失败")));
    // Compared with the count taken before, since an earlier test may have left a file in the
    // folder.
    QCOMPARE(int(QDir(imagesaver::downloadFolder()).entryList(QDir::Files).size()), before);
}

void ImageViewersTest::galleryTapsAndZoom()
{
    // The gallery reads this variable as its clock, so the gap between two taps is exact and does
    // not depend on how fast the test runs.
    qint64 now = 1000;
    auto *g = new FullImageGalleryView({m_photo, m_wide, m_tall}, 7, QStringLiteral("imgHero_1"), ViewerMessage::none());
    g->setClock([&now] { return now; });
    // The constructor ran before the fake clock was set. Resetting afterwards bases the last tap
    // on 1000, so the tap at 1100 comes 100 ms later.
    g->resetLastTap();
    QPointer<FullImageGalleryView> guard(g);
    m_nav->showModal(g);
    QCOMPARE(g->index(), 2);
    QCOMPARE(g->counterText(), QStringLiteral("3/3"));

    now += 100; // within 250 ms of opening: a double tap
    g->onTap();
    QCOMPARE(g->scale(), 2.5);
    // The gap of 300 is above the limit of 250, so this counts as a single tap.
    now += 300;
    g->onTap(); // single tap while zoomed: back to 1
    QCOMPARE(g->scale(), 1.0);
    QVERIFY(guard);
    // The previous tap was at 1400 and this one is at 1500. A tap that has just reset the zoom
    // still counts as the first of a pair.
    now += 100;
    g->onTap(); // second tap within 250 ms: a double tap again, not a close
    QCOMPARE(g->scale(), 2.5);

    // Paging keeps the zoom.
    g->pager()->animateTo(1, 0);
    QCOMPARE(g->index(), 1);
    QCOMPARE(g->scale(), 2.5);
    QTRY_VERIFY(g->pageView(1)->hasImage());
    // The gallery's scale is a factor shared by the pages, and each page applies it to its own
    // fitting scale. In the desktop viewer, by contrast, paging drops the zoom.
    QCOMPARE(*g->pageView(1)->scale(), *g->pageView(1)->fitScale() * 2.5);

    now += 300;
    g->onTap();
    QCOMPARE(g->scale(), 1.0);
    // Without this gap the next tap would pair with the last one and zoom in instead of closing.
    now += 300;
    g->onTap(); // single tap at scale 1 closes
    QTRY_VERIFY(!guard);
}

void ImageViewersTest::gallerySaveAndBurn()
{
    FakePhotoGallery fake;
    // The fake records files and albums in place of the system's photo gallery. It is a local
    // variable, and cleanup() removes it again.
    PhotoGallery::setInstance(&fake);
    auto *g = new FullImageGalleryView({m_photo}, 0, QStringLiteral("sysImg_"), ViewerMessage::none());
    m_nav->showModal(g);
    QVERIFY(g->saveButton());
    QVERIFY(!g->burnBadge());
    g->onLongPress();
    QVERIFY(g->saveSheet());
    // Saving is a coroutine, so the test waits for it to finish before looking at the fake and the
    // toasts.
    auto save = g->save(0);
    QCoro::waitFor(save);
    QCOMPARE(fake.files.size(), 1);
    QCOMPARE(fake.albums, QStringList{PhotoGallery::defaultAlbum()});
    QVERIFY(toastTexts(m_nav).contains(QStringLiteral("已保存到相册")));
    fake.fail = true;
    auto again = g->save(0);
    QCoro::waitFor(again);
    QVERIFY(toastTexts(m_nav).contains(QStringLiteral("保存失败")));
    // Closes the first gallery before the burning one is opened, so that the later checks concern
    // only one.
    g->finish();

    int started = 0;
    auto notifier = std::make_shared<BurnLeftNotifier>();
    // Carries Peer trust, unlike the message in burnMode(), which leaves that argument out. The
    // countdown has to start all the same.
    const ViewerMessage msg = testsupport::burnMessage(3, &started, notifier, SourceTrust::Peer);
    auto *b = new FullImageGalleryView({m_photo}, 0, QStringLiteral("imgHero_"), msg);
    QPointer<FullImageGalleryView> guard(b);
    m_nav->showModal(b);
    QTRY_COMPARE(started, 1);
    QVERIFY(!b->saveButton());
    QCOMPARE(b->burnBadge()->text(), QStringLiteral("3s"));
    b->onLongPress();
    // A long press is the other way to save, so it must not open the sheet while the message
    // burns.
    QVERIFY(!b->saveSheet());
    notifier->setValue(1);
    QCOMPARE(b->burnBadge()->text(), QStringLiteral("1s"));
    notifier->setValue(0);
    QTRY_VERIFY(!guard);
    // Checked once more after closing: neither the ticks nor the end started a second countdown.
    QCOMPARE(started, 1);
}

JIXUN_TEST_MAIN(ImageViewersTest)
#include "image_viewers_test.moc"
