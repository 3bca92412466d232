/*
 * Lays out and paints a moment's picture grid and video tile, and runs the full-screen picture
 * viewer with its opening and closing flights. Grid painting asks the image decoder directly, so a
 * cell goes from ring to picture or broken icon over several paints. The viewer is driven by
 * m_phase: startOpening moves Shown to Waiting or FlyingIn, reveal returns it to Shown, and
 * dismiss leads to FlyingOut or straight to finish. Decoding starts in the constructor, and its
 * callback continues an opening that is still waiting. Taps arrive through the pager, because the
 * picture widgets ignore the mouse.
 */
#include "features/moments/moment_media_views.h"

#include "core/media/global_image_cache.h"
#include "core/media/image_decoder.h"
#include "core/media/image_saver.h"
#include "widgets/pixel_font.h"
#include "widgets/pc/line_icons.h"
#include "widgets/video_full_player.h"
#include "widgets/viewer/image_pager.h"
#include "widgets/viewer/viewer_parts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>
#include <cmath>

namespace {

// Painted under each cell before its picture, so it stays visible behind the ring and the
// broken-image icon.
const QColor kCellGrey(0xEE, 0xEE, 0xEE);

// The application-wide ratio is the highest among the screens; without an application object,
// sizes count as plain pixels.
qreal dpr()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// Rounds up so that the decoded picture is not smaller than the cell: 101 logical pixels at ratio
// 1.5 are 151.5, hence 152. Both paint and showsPicture size their decoder calls with this.
QSize cellPixels(const QRect &r) { return {qCeil(r.width() * dpr()), qCeil(r.height() * dpr())}; }

} // namespace

// The prefix test is case-sensitive and holds for either trust. Anything else needs Own and must
// not be empty: "/tmp/a.jpg" passes with Own and is refused otherwise.
bool momentMediaReadable(const QString &address, SourceTrust trust)
{
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))
        return true;
    return trust == SourceTrust::Own && !address.isEmpty();
}

namespace MomentImagesGrid {

// Width 300 gives 216; 200 would give 144 and is raised to 180; 400 would give 288 and is cut to
// 260.
int singleSide(int width) { return std::clamp(int(std::lround(width * 0.72)), 180, 260); }

QVector<QRect> cells(int count, int width)
{
    QVector<QRect> out;
    // Pictures beyond the ninth get no cell. A count of zero or less gives an empty list, which
    // height turns into 0.
    count = std::min(count, kMaxCells);
    if (count <= 0)
        return out;
    if (count == 1) {
        const int s = singleSide(width);
        out.append(QRect(0, 0, s, s));
        return out;
    }
    // Integer division may leave a pixel or two free at the right: widths 312 and 314 both give
    // cells of 100. The lower bound of 1 keeps the cells from vanishing in a very narrow width.
    // With side 100, cell 4 is in column 1, row 1, at (106, 106).
    const int s = std::max(1, (width - 2 * kGap) / 3);
    for (int i = 0; i < count; ++i)
        out.append(QRect((i % 3) * (s + kGap), (i / 3) * (s + kGap), s, s));
    return out;
}

int height(int count, int width)
{
    const QVector<QRect> c = cells(count, width);
    // QRect::bottom() is the last row inside the rectangle, so one is added. Four pictures in
    // width 312: the last cell starts at 106, its bottom is 205 and the height is 206.
    return c.isEmpty() ? 0 : c.last().bottom() + 1;
}

void paint(QPainter &p, const QPoint &origin, const QStringList &images, int width, SourceTrust trust)
{
    // There are at most as many cells as pictures, which keeps images[i] below within range.
    const QVector<QRect> rects = cells(int(images.size()), width);
    ImageDecoder &decoder = ImageDecoder::instance();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < rects.size(); ++i) {
        const QRect r = rects[i].translated(origin);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(r), 6, 6);
        p.fillPath(clip, kCellGrey);
        const QString &src = images[i];
        const bool readable = momentMediaReadable(src, trust);
        // A null image has three causes: the address is refused, decoding failed, or the picture
        // has not arrived. The branches below tell them apart. A refused address never reaches the
        // decoder.
        const QImage img = readable ? decoder.request(src, cellPixels(r), ImageFit::Crop, trust) : QImage();
        if (!img.isNull()) {
            // The inner save and restore confine the clip to this cell; otherwise the next one
            // would be drawn inside it.
            p.save();
            p.setClipPath(clip);
            p.drawImage(QRectF(r), img);
            p.restore();
        } else if (!readable || decoder.hasFailed(src)) {
            // At most half the cell's width, so the icon still fits a narrow cell: 28 from a width
            // of 56 up, 20 in a cell of 40.
            const int s = std::min(28, r.width() / 2);
            paintViewerIcon(p, QRectF(r.center().x() - s / 2.0, r.center().y() - s / 2.0, s, s), ViewerIcon::BrokenImage,
                            QColor(0x9E, 0x9E, 0x9E));
        } else {
            // Still arriving: a small grey ring.
            p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 2));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock:
            // this starts at the top and covers three quarters of the circle.
            p.drawArc(QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16), 90 * 16, 270 * 16);
        }
    }
    p.restore();
}

bool showsPicture(const QString &image, const QSize &cell, SourceTrust trust)
{
    // Looks up the same pixel size and fit that paint requests; if either differed, the answer
    // would no longer describe what the cell shows.
    return momentMediaReadable(image, trust) &&
           !ImageDecoder::instance().cached(image, cellPixels(QRect(QPoint(), cell)), ImageFit::Crop).isNull();
}

} // namespace MomentImagesGrid

namespace MomentVideoTile {

// A card narrower than 240 narrows the tile; the height stays 160.
QSize size(int width) { return {std::min(240, width), 160}; }

void paint(QPainter &p, const QRect &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(r), 8, 8);
    p.fillPath(clip, QColor(0x26, 0x26, 0x26));
    const QPixmap cam = lineIcon(LineIcon::VideoCam, 56, QColor(255, 255, 255, 40));
    // Half of the 56 px icon, which centres it on the tile.
    p.drawPixmap(r.center() - QPoint(28, 28), cam);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(QPointF(r.center()), 24, 24);
    paintViewerIcon(p, QRectF(r.center().x() - 12, r.center().y() - 12, 24, 24), ViewerIcon::Play, Qt::white);
    const QFont f = pixelFont(11);
    p.setFont(f);
    // The 12 extra pixels leave 6 on each side of the centred text.
    const int w = QFontMetrics(f).horizontalAdvance(QStringLiteral("视频")) + 12;
    const QRectF label(r.left() + 8, r.bottom() - 8 - 18, w, 18);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRoundedRect(label, 4, 4);
    p.setPen(Qt::white);
    p.drawText(label, Qt::AlignCenter, QStringLiteral("视频"));
    p.restore();
}

void open(QWidget *context, const QString &url, SourceTrust trust)
{
    if (!momentMediaReadable(url, trust))
        return;
    ViewerMessage message = trust == SourceTrust::Own ? ViewerMessage::none() : ViewerMessage{};
    // The message carries the trust on to the player, so it works with the value that was checked
    // above.
    message.trust = trust;
    VideoFullPlayer::show(context, url, message);
}

} // namespace MomentVideoTile

MomentsImagePreviewPage::MomentsImagePreviewPage(QStringList images, int initialIndex, QString tagPrefix, SourceTrust trust,
                                                 QWidget *parent)
    : ModalOverlay(parent), m_images(std::move(images)), m_tagPrefix(std::move(tagPrefix)), m_trust(trust),
      m_tapTimer(new QTimer(this)), m_zoomAnim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("MomentsImagePreviewPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Cut before anything is derived from the list: the index, the request flags and the pages all
    // rely on the shortened size.
    if (m_images.size() > kMaxPages)
        m_images.resize(kMaxPages);
    const int n = int(m_images.size());
    // An empty list is handled apart because std::clamp needs a lower bound that is not above the
    // upper one, and n - 1 would be -1.
    m_index = n == 0 ? 0 : std::clamp(initialIndex, 0, n - 1);
    // Also sizes the list to one flag per picture; loadPage uses that size as its range check.
    m_requested.fill(false, n);

    m_tapTimer->setSingleShot(true);
    m_tapTimer->setInterval(kDoubleTapMs);
    connect(m_tapTimer, &QTimer::timeout, this, [this] { singleTap(); });
    m_zoomAnim->setDuration(kZoomMs);
    m_zoomAnim->setEasingCurve(QEasingCurve::OutCubic);
    // Looks the view up at each step, so the animation acts on whichever page is current. Page
    // changes therefore have to stop it.
    connect(m_zoomAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (ZoomImageView *z = view(m_index))
            z->clearScale(v.toReal());
    });

    if (n > 0) {
        m_pager = new ImagePager(this);
        QList<QWidget *> pages;
        for (int i = 0; i < n; ++i) {
            auto *z = new ZoomImageView(ZoomImageView::Anchor::Center);
            z->setPannable(false);
            z->setDoubleClickZoom(false);
            z->setMaxCoverFactor(100);
            // Mouse events pass through to the pager, which tells swipes from taps; tap() then
            // decides about zooming and closing.
            z->setAttribute(Qt::WA_TransparentForMouseEvents);
            pages.append(z);
        }
        m_pager->setPages(pages, m_index);
        connect(m_pager, &ImagePager::pageChanged, this, &MomentsImagePreviewPage::onPageChanged);
        connect(m_pager, &ImagePager::tapped, this, &MomentsImagePreviewPage::tap);
        m_counter = new QLabel(this);
        m_counter->setObjectName(QStringLiteral("previewCounter"));
        m_counter->setFont(pixelFont(14));
        m_counter->setAlignment(Qt::AlignCenter);
        m_counter->setStyleSheet(QStringLiteral("color:white;background:rgba(0,0,0,0.45);border-radius:12px;padding:0 10px;"));
        m_counter->setText(counterText());
    }
    m_close = new ViewerIconButton(ViewerIcon::Close, QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("previewClose"));
    connect(m_close, &QAbstractButton::clicked, this, [this] { dismiss(); });
    if (n > 0) {
        // The current picture is requested before its neighbours. Should its result come before
        // startOpening, the phase is still Shown: the view just takes the image, and startOpening
        // finds it there.
        loadPage(m_index);
        preloadAround(m_index);
    }
}

void MomentsImagePreviewPage::open(QWidget *context, const QStringList &images, int initialIndex, const QString &tagPrefix,
                                   SourceTrust trust)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return;
    // Built without a parent, the page is its own window. startOpening compares window() with that
    // of the cell, so it has to run after showModal.
    auto *page = new MomentsImagePreviewPage(images, initialIndex, tagPrefix, trust);
    nav->showModal(page);
    page->startOpening();
}

// Looks the cell up anew on each call, since the page underneath may have changed. Gives nothing
// without a tag prefix, for an empty picture size, or when the cell is gone, has no picture or is
// in another window; the callers then go on without a flight.
std::optional<FlightFrame> MomentsImagePreviewPage::cellFrame(int i, const QSizeF &size) const
{
    if (m_tagPrefix.isEmpty() || size.isEmpty())
        return std::nullopt;
    const std::optional<SharedElementHit> hit = SharedElements::find(tagOf(i));
    if (!hit || !hit->hasPicture || hit->window != window())
        return std::nullopt;
    // The hit is in window coordinates, while the flight is drawn in those of this page.
    const QRect cell(mapFrom(hit->window, hit->rect.topLeft()), hit->rect.size());
    return SharedElementFlight::cellFrame(QRectF(cell), size, hit->radius);
}

void MomentsImagePreviewPage::setContentShown(bool shown)
{
    // Pager and counter do not exist for an empty list; the close button does. The repaint is
    // needed because paintEvent draws the backdrop in phase Shown only.
    if (m_pager)
        m_pager->setVisible(shown);
    m_close->setVisible(shown);
    if (m_counter)
        m_counter->setVisible(shown);
    update();
}

// Hides the controls and flies at once when the picture is decoded already. Otherwise it stays in
// Waiting until the decoder's callback or the timer arrives, whichever is first. A picture that
// comes after the timeout simply appears in the open viewer.
void MomentsImagePreviewPage::startOpening()
{
    if (m_phase != Phase::Shown || !m_pager || isFinished())
        return;
    // No cell on screen, or the cell still loading: the viewer opens as it is.
    const std::optional<SharedElementHit> hit = m_tagPrefix.isEmpty() ? std::nullopt : SharedElements::find(tagOf(m_index));
    if (!hit || !hit->hasPicture || hit->window != window())
        return;
    m_phase = Phase::Waiting;
    setContentShown(false);
    if (view(m_index)->hasImage()) {
        beginFlyIn();
        return;
    }
    if (!m_waitTimer) {
        m_waitTimer = new QTimer(this);
        m_waitTimer->setSingleShot(true);
        connect(m_waitTimer, &QTimer::timeout, this, [this] {
            if (m_phase == Phase::Waiting)
                reveal();
        });
    }
    m_waitTimer->start(kFlightWaitMs);
}

// One flight object serves both directions and its signal is connected once, so the handler goes
// by the direction that landed: inwards shows the viewer, outwards closes it.
void MomentsImagePreviewPage::ensureFlight()
{
    if (m_flight)
        return;
    m_flight = new SharedElementFlight(this);
    connect(m_flight, &SharedElementFlight::landed, this, [this](SharedElementFlight::Direction d) {
        if (d == SharedElementFlight::Direction::In)
            reveal();
        else
            finish();
    });
}

void MomentsImagePreviewPage::beginFlyIn()
{
    // The picture came in time; a later timeout must not cut the flight short.
    if (m_waitTimer)
        m_waitTimer->stop();
    ZoomImageView *z = view(m_index);
    const QImage picture = z ? z->image() : QImage();
    // The cell may have gone while the picture was decoded.
    const std::optional<FlightFrame> from = cellFrame(m_index, QSizeF(picture.size()));
    if (picture.isNull() || !from) {
        reveal();
        return;
    }
    ensureFlight();
    m_phase = Phase::FlyingIn;
    const QRectF page(rect());
    // Lands on the rectangle where the whole picture fits the page.
    m_flight->fly(picture, *from, SharedElementFlight::pageFrame(fittedRect(QSizeF(picture.size()), page), page),
                  SharedElementFlight::Direction::In);
}

// The common end of an opening: landing, timeout, failed decoding or a vanished cell. It stops the
// timer and the flight first, so neither acts on a viewer that is already shown.
void MomentsImagePreviewPage::reveal()
{
    if (m_waitTimer)
        m_waitTimer->stop();
    if (m_flight)
        m_flight->abort();
    m_phase = Phase::Shown;
    setContentShown(true);
    setFocus();
}

// Each phase closes in its own way. A second call while flying out is ignored, Waiting has painted
// nothing and finishes at once, and FlyingIn turns round in mid-air. Shown flies the current
// picture out if its cell can still be found.
void MomentsImagePreviewPage::dismiss()
{
    if (isFinished())
        return;
    switch (m_phase) {
    case Phase::FlyingOut:
        return;
    case Phase::Waiting:
        finish();
        return;
    case Phase::FlyingIn: {
        // Back to the cell it came from, from where it is now.
        const std::optional<FlightFrame> to = cellFrame(m_index, QSizeF(view(m_index)->image().size()));
        if (!to) {
            finish();
            return;
        }
        m_phase = Phase::FlyingOut;
        m_flight->turnBack(*to);
        return;
    }
    case Phase::Shown:
        break;
    }
    ZoomImageView *z = m_pager ? view(m_index) : nullptr;
    const QImage picture = z ? z->image() : QImage();
    const std::optional<FlightFrame> to = cellFrame(m_index, QSizeF(picture.size()));
    if (picture.isNull() || !to) {
        finish();
        return;
    }
    // A tap still waiting for its partner, or a running zoom, must not change the picture once its
    // flight begins.
    m_tapTimer->stop();
    m_zoomAnim->stop();
    // Taken while the pager is still laid out and visible, and includes the zoom, so the flight
    // starts exactly where the picture is seen.
    const QRectF shown = z->imageRect().translated(QPointF(z->mapTo(this, QPoint(0, 0))));
    ensureFlight();
    m_phase = Phase::FlyingOut;
    setContentShown(false);
    m_flight->fly(picture, SharedElementFlight::pageFrame(shown, QRectF(rect())), *to, SharedElementFlight::Direction::Out);
}

QString MomentsImagePreviewPage::counterText() const
{
    return QStringLiteral("%1/%2").arg(m_images.isEmpty() ? 0 : m_index + 1).arg(m_images.size());
}

ZoomImageView *MomentsImagePreviewPage::view(int i) const
{
    // The cast holds because the constructor fills the pager with ZoomImageView pages and nothing
    // else.
    return m_pager ? static_cast<ZoomImageView *>(m_pager->page(i)) : nullptr;
}

void MomentsImagePreviewPage::onPageChanged(int page)
{
    if (page == m_index)
        return;
    // The page being left goes back to scale 1, so returning to it shows the picture unzoomed and
    // in step with m_zoom.
    const int old = m_index;
    m_index = page;
    m_zoomAnim->stop();
    m_zoom = 1.0;
    if (ZoomImageView *z = view(old))
        z->clearScale(1.0);
    if (m_counter)
        m_counter->setText(counterText());
    loadPage(page);
    preloadAround(page);
}

void MomentsImagePreviewPage::setZoom(qreal zoom, bool animate)
{
    const qreal from = m_zoom;
    // Holds the target from the start, not the animated value. It is only ever set to exactly 1.0
    // or kZoom, which is why the tap code can compare it with ==.
    m_zoom = zoom;
    m_zoomAnim->stop();
    ZoomImageView *z = view(m_index);
    if (!z)
        return;
    if (!animate) {
        z->clearScale(zoom);
        return;
    }
    m_zoomAnim->setStartValue(from);
    m_zoomAnim->setEndValue(zoom);
    m_zoomAnim->start();
}

// A tap on the picture waits kDoubleTapMs before it counts as single, so closing does not pre-empt
// a zoom. A tap beside the picture goes to singleTap at once.
void MomentsImagePreviewPage::tap(const QPointF &pos)
{
    ZoomImageView *z = view(m_index);
    const QPointF local = z ? z->mapFrom(this, pos) : QPointF();
    const bool onImage = z && z->imageRect().contains(local);
    if (onImage) {
        // The picture also takes double taps: a second tap within the window zooms.
        if (m_tapTimer->isActive()) {
            m_tapTimer->stop();
            setZoom(m_zoom == 1.0 ? kZoom : 1.0, true);
            return;
        }
        m_tapTimer->start();
        return;
    }
    singleTap();
}

void MomentsImagePreviewPage::singleTap()
{
    // Catches double taps beside the picture, which do not go through the timer. With the picture
    // at 2.5, a tap at 0 ms sets 1.0 and another at 150 ms zooms to 2.5 again.
    if (m_lastSingleTap.isValid() && m_lastSingleTap.elapsed() < kDoubleTapMs) {
        setZoom(m_zoom == 1.0 ? kZoom : 1.0, true);
        return;
    }
    m_lastSingleTap.start();
    if (m_zoom != 1.0) {
        setZoom(1.0, true);
        return;
    }
    dismiss();
}

QStringList MomentsImagePreviewPage::preloadOrder(int index) const
{
    QStringList out;
    // The current picture first, then the next, then the previous: index 4 of 10 gives 4, 5, 3,
    // and index 0 gives 0, 1. Local paths are left out.
    for (int j : {index, index + 1, index - 1})
        if (j >= 0 && j < m_images.size() && imagesaver::isNetwork(m_images[j]))
            out.append(m_images[j]);
    return out;
}

void MomentsImagePreviewPage::preloadAround(int i)
{
    // First the addresses go to the shared cache, then the neighbouring pages request their
    // decoded pictures.
    for (const QString &url : preloadOrder(i))
        GlobalImageCache::instance().preload(url);
    for (int j : {i + 1, i - 1})
        if (j >= 0 && j < m_images.size())
            loadPage(j);
}

void MomentsImagePreviewPage::loadPage(int i)
{
    // Each page is requested once; paging back and forth does not start the work again, also after
    // a failure.
    if (i < 0 || i >= m_requested.size() || m_requested[i])
        return;
    m_requested[i] = true;
    ZoomImageView *z = view(i);
    const QString src = m_images[i];
    if (!momentMediaReadable(src, m_trust)) {
        z->setFailed();
        return;
    }
    z->setLoading(28);
    const QSize screen = (size().isEmpty() ? QSize(390, 844) : size()) * dpr();
    QPointer<ZoomImageView> guard(z);
    // Asks for twice the page's pixels each way, to keep detail when zoomed: a 390 × 844 page at
    // ratio 2 asks for 1560 × 3376. The guard is tested first, so a callback that outlives its
    // view touches neither the view nor this page.
    ImageDecoder::instance().request(src, screen * 2, ImageFit::Fit, m_trust, z, [this, guard, i](const QImage &img) {
        if (!guard)
            return;
        if (img.isNull())
            guard->setFailed();
        else
            guard->setImage(img);
        // The opening waited for this picture.
        if (m_phase == Phase::Waiting && i == m_index) {
            if (img.isNull())
                reveal();
            else
                beginFlyIn();
        }
    });
}

void MomentsImagePreviewPage::layoutChrome()
{
    if (m_pager)
        m_pager->setGeometry(rect());
    m_close->move(8, 8);
    // Close button and counter are siblings of the pager and would be covered by it unless raised.
    m_close->raise();
    if (m_counter) {
        m_counter->adjustSize();
        // At least 56 wide, growing to the left: on a page 390 wide it starts at 318 and ends 16
        // px before the edge.
        const QSize s(std::max(56, m_counter->sizeHint().width()), 24);
        m_counter->setGeometry(width() - 16 - s.width(), 16, s.width(), s.height());
        m_counter->raise();
    }
}

void MomentsImagePreviewPage::resizeEvent(QResizeEvent *e)
{
    ModalOverlay::resizeEvent(e);
    layoutChrome();
}

void MomentsImagePreviewPage::paintEvent(QPaintEvent *)
{
    // While opening or flying the page underneath stays painted; the flight draws the backdrop.
    if (m_phase != Phase::Shown)
        return;
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_images.isEmpty()) {
        const QRectF icon(width() / 2.0 - 40, height() / 2.0 - 40, 80, 80);
        paintViewerIcon(p, icon, ViewerIcon::BrokenImage, QColor(0x75, 0x75, 0x75));
    }
}

// Returns true only when this call started the closing. Unlike the keys, it also works while the
// viewer is opening.
bool MomentsImagePreviewPage::dismissByBack()
{
    if (isFinished() || m_phase == Phase::FlyingOut)
        return false;
    dismiss();
    return true;
}

void MomentsImagePreviewPage::keyPressEvent(QKeyEvent *e)
{
    // Keys are dropped during opening and closing, without reaching the base class.
    if (m_phase != Phase::Shown)
        return;
    // At the first or last picture the arrow key falls through to the base class.
    if (m_pager && e->key() == Qt::Key_Left && m_index > 0) {
        m_pager->animateTo(m_index - 1);
        return;
    }
    if (m_pager && e->key() == Qt::Key_Right && m_index + 1 < m_images.size()) {
        m_pager->animateTo(m_index + 1);
        return;
    }
    ModalOverlay::keyPressEvent(e);
}
