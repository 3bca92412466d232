/*
 * Shows a list of pictures in a rounded box over a darkened window and lets the user page, zoom
 * and save them. State changes reach the toolbar, spinner and box through rebuild(). A page turn
 * starts in the pager's signals: onPageChanged() moves the index, loads the page and its
 * neighbours and polls for the fitted scale; once the transition has ended, updateDialogSize()
 * measures the picture and setBoxSize() brings the box to its new size. The fitted scale is the
 * page's base, against which zoom limits and swiping are judged. Loads are coroutines, so after a
 * wait the code checks that the viewer still exists or leaves its members alone.
 */
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/rounded_panel.h"
#include "widgets/spinner.h"

#include "core/media/global_image_cache.h"
#include "core/media/image_saver.h"
#include "platform/system_opener.h"
#include "widgets/dialog_overlay.h"
#include "widgets/top_toast.h"
#include "widgets/viewer/image_pager.h"
#include "widgets/viewer/viewer_parts.h"
#include "widgets/viewer/viewer_sizing.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace {

constexpr int kFrameMs = 16;
const QColor kBoxFill(0x26, 0x26, 0x26);

} // namespace

FullImageGalleryViewPC::FullImageGalleryViewPC(QStringList images, int initialIndex, QString heroPrefix,
                                               ViewerMessage message, QWidget *parent)
    : ModalOverlay(parent)
    , m_images(std::move(images))
    , m_heroPrefix(std::move(heroPrefix))
    , m_burn(new BurnWatch(std::move(message), this))
{
    setFocusPolicy(Qt::StrongFocus);
    const int n = int(m_images.size());
    // std::clamp needs a lower bound that is not above the upper one, and with no images the upper
    // one would be -1, so an empty list takes index 0 directly. With 5 images an initial index of
    // 9 becomes 4.
    m_index = n == 0 ? 0 : std::clamp(initialIndex, 0, n - 1);
    m_baseScale.fill(std::nullopt, n);
    m_pageLoading.fill(false, n);

    // Takes clicks (they must not reach the backdrop) and clips its pages; opaque, so that
    // nothing of the window shows in the band under a picture or beside a narrow one.
    m_box = new RoundedPanel({.fill = kBoxFill, .radius = 14, .clips = true}, this);
    m_boxAnim = new QVariantAnimation(this);
    m_boxAnim->setDuration(160);
    m_boxAnim->setEasingCurve(QEasingCurve::OutCubic);
    // m_boxSize follows the animation step by step, so a new target set halfway starts from the
    // size on screen.
    connect(m_boxAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_boxSize = v.toSizeF();
        layoutBox();
    });
    connect(m_boxAnim, &QVariantAnimation::finished, this, &FullImageGalleryViewPC::onBoxSettled);

    m_pager = new ImagePager(m_box);
    QList<QWidget *> pages;
    for (int i = 0; i < n; ++i) {
        auto *view = new ZoomImageView(ZoomImageView::Anchor::TopCenter);
        view->setObjectName(heroTag(i));
        view->setMaxCoverFactor(4.0);
        connect(view, &ZoomImageView::wheelTurned, this, &FullImageGalleryViewPC::onWheelZoom);
        connect(view, &ZoomImageView::scaleChanged, this, [this] { m_pager->setSwipeEnabled(canSwipePage()); });
        pages.append(view);
    }
    // Filled before the signals are connected, so onPageChanged() can't run while the toolbar and
    // spinner that rebuild() needs don't exist yet.
    m_pager->setPages(pages, m_index);
    connect(m_pager, &ImagePager::pageChanged, this, &FullImageGalleryViewPC::onPageChanged);
    connect(m_pager, &ImagePager::pagingChanged, this, &FullImageGalleryViewPC::onPagingChanged);

    // Clicks between the buttons do nothing; black at 42 %.
    m_toolbar = new RoundedPanel({.fill = QColor(0, 0, 0, 107), .radius = 14}, m_box);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    m_prev = new ViewerIconButton(ViewerIcon::ChevronLeft, QStringLiteral("上一张(←)"), m_toolbar);
    m_counter = new QLabel(m_toolbar);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setStyleSheet(QStringLiteral("color:white;font-size:13px;"));
    m_next = new ViewerIconButton(ViewerIcon::ChevronRight, QStringLiteral("下一张(→)"), m_toolbar);
    m_full = new ViewerIconButton(ViewerIcon::FullView, QStringLiteral("放大(空格)"), m_toolbar);
    row->addWidget(m_prev);
    row->addWidget(m_counter);
    row->addWidget(m_next);
    row->addSpacing(2); // 10 px before the full-view button
    row->addWidget(m_full);
    connect(m_prev, &QAbstractButton::clicked, this, &FullImageGalleryViewPC::goPrev);
    connect(m_next, &QAbstractButton::clicked, this, &FullImageGalleryViewPC::goNext);
    connect(m_full, &QAbstractButton::clicked, this, &FullImageGalleryViewPC::toggleFullView);
    // For a burn message these three buttons are not made and their pointers stay null;
    // saveCurrent() checks isBurn() as well, because it can be called without the button.
    if (!m_burn->isBurn()) {
        m_reset = new ViewerIconButton(ViewerIcon::Reset, QStringLiteral("复位(0)"), m_toolbar);
        m_save = new ViewerIconButton(ViewerIcon::Download, QStringLiteral("保存"), m_toolbar);
        m_folder = new ViewerIconButton(ViewerIcon::Folder, QStringLiteral("打开文件夹"), m_toolbar);
        row->addWidget(m_reset);
        row->addWidget(m_save);
        row->addWidget(m_folder);
        connect(m_reset, &QAbstractButton::clicked, this, &FullImageGalleryViewPC::resetScale);
        connect(m_save, &QAbstractButton::clicked, this, [this] { saveCurrent(); });
        connect(m_folder, &QAbstractButton::clicked, this, &FullImageGalleryViewPC::openSaveFolder);
    }
    m_close = new ViewerIconButton(ViewerIcon::Close, QStringLiteral("关闭(ESC)"), m_toolbar);
    row->addWidget(m_close);
    connect(m_close, &QAbstractButton::clicked, this, [this] { finish(); });

    if (m_burn->isBurn()) {
        m_badge = new BurnBadge(BurnBadge::Style{}, m_box);
        m_badge->setSeconds(m_burn->secondsLeft());
    }
    connect(m_burn, &BurnWatch::ticked, this, [this] { rebuild(); });
    connect(m_burn, &BurnWatch::expired, this, [this] { finish(); });

    m_spinner = new Spinner(18, Qt::white, this, 2);
    m_spinner->hide();

    // Must come after the widgets above are made, because rebuild() and layoutBox() use them
    // without null checks, apart from the badge.
    rebuild();
    // Waits for the event loop, since the focus and the window size used there are not settled
    // inside the constructor.
    QTimer::singleShot(0, this, &FullImageGalleryViewPC::afterFirstFrame);
}

QCoro::Task<void> FullImageGalleryViewPC::show(QWidget *context, QStringList images, int initialIndex,
                                               QString heroPrefix, ViewerMessage message)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return;
    auto *viewer = new FullImageGalleryViewPC(std::move(images), initialIndex, std::move(heroPrefix), std::move(message));
    auto task = nav->showModal(viewer);
    co_await std::move(task);
}

void FullImageGalleryViewPC::afterFirstFrame()
{
    setFocus();
    m_burn->startOnce();
    // loadPage() marks the page as loading before its first wait, so captureBaseScale() below
    // finds either an image or the mark and keeps polling; called the other way round it would
    // give up at once.
    preloadAround(m_index);
    updateDialogSize(m_index);
    captureBaseScale(m_index);
}

QString FullImageGalleryViewPC::heroTag(int i) const
{
    return m_heroPrefix + QString::number(imagesaver::stableHash(m_images.value(i)));
}

QString FullImageGalleryViewPC::counterText() const
{
    return QString::number(m_index + 1) + u'/' + QString::number(count());
}

ZoomImageView *FullImageGalleryViewPC::pageView(int i) const { return static_cast<ZoomImageView *>(m_pager->page(i)); }

ViewerIconButton *FullImageGalleryViewPC::toolButton(const QString &tip) const
{
    for (auto *b : m_toolbar->findChildren<ViewerIconButton *>())
        if (b->tip() == tip)
            return b;
    return nullptr;
}

bool FullImageGalleryViewPC::canSwipePage() const
{
    // A page without a scale counts as resting at its base and can be swiped. With a base of 0.5
    // one plain wheel step gives 0.56, which is off by 0.06 and so beyond the 0.01 allowed, and
    // swiping stops until the zoom is undone.
    const qreal base = m_baseScale.value(m_index).value_or(1.0);
    ZoomImageView *v = pageView(m_index);
    const qreal actual = v && v->scale() ? *v->scale() : base;
    return std::abs(actual - base) < 0.01;
}

qreal FullImageGalleryViewPC::backdropOpacity() const
{
    // Zoom past 1.0 darkens the backdrop by up to 0.1: at scale 1.5 the normal view gets 0.48 +
    // 0.05 = 0.53, and full view at 2.0 or more gets 0.80. The scale is absolute, so a large
    // picture fitted at 0.3 adds nothing until it passes 1.0.
    const qreal extra = 0.1 * std::clamp(m_currentScale - 1.0, 0.0, 1.0);
    return std::clamp((m_fullView ? 0.70 : 0.48) + extra, 0.0, 0.85);
}

void FullImageGalleryViewPC::rebuild()
{
    m_counter->setText(counterText());
    m_prev->setEnabled(m_index > 0);
    m_next->setEnabled(m_index < count() - 1);
    m_full->setIcon(m_fullView ? ViewerIcon::ExitFullView : ViewerIcon::FullView);
    m_full->setTip(m_fullView ? QStringLiteral("收起(空格)") : QStringLiteral("放大(空格)"));
    if (m_badge)
        m_badge->setSeconds(m_burn->secondsLeft());
    m_pager->setSwipeEnabled(canSwipePage());
    m_spinner->setVisible(m_sizing);
    layoutBox();
    update();
}

QRect FullImageGalleryViewPC::boxGeometry() const { return m_box->geometry(); }

void FullImageGalleryViewPC::setBoxSize(QSizeF target)
{
    // Stopping before the end does not emit finished, so an abandoned animation doesn't run
    // onBoxSettled() for a size that was not reached.
    m_boxAnim->stop();
    // The first size is applied at once, because there is no earlier one to grow from. Without an
    // animation there is no finished signal, so the settling step is called by hand.
    if (!DialogOverlay::animationsEnabled() || m_boxSize.isEmpty()) {
        m_boxSize = target;
        layoutBox();
        onBoxSettled();
        return;
    }
    m_boxAnim->setStartValue(m_boxSize);
    m_boxAnim->setEndValue(target);
    m_boxAnim->start();
}

void FullImageGalleryViewPC::onBoxSettled()
{
    // A new box size changes the fit-inside scale: an image the user has not zoomed takes
    // the new one as its base.
    ZoomImageView *v = pageView(m_index);
    if (v && v->followsFit() && v->scale()) {
        m_baseScale[m_index] = *v->scale();
        m_currentScale = *v->scale();
        rebuild();
    }
}

void FullImageGalleryViewPC::layoutBox()
{
    QSizeF sz = m_boxSize;
    if (sz.isEmpty())
        sz = m_dialogSize.value_or(QSizeF(width() * 0.72, height() * 0.72));
    const QSize s = sz.toSize();
    m_box->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    m_pager->setGeometry(m_box->rect());
    // The counter's width changes with its digits, so the bar is resized before it is centred.
    m_toolbar->adjustSize();
    m_toolbar->move((s.width() - m_toolbar->width()) / 2, s.height() - 10 - m_toolbar->height());
    m_toolbar->raise();
    if (m_badge) {
        m_badge->move(10, s.height() - 10 - m_badge->height());
        m_badge->raise();
    }
    m_spinner->move(m_box->geometry().center() - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
    m_spinner->raise();
}

// The box keeps its computed size until the next page change or full-view toggle.
void FullImageGalleryViewPC::resizeEvent(QResizeEvent *) { layoutBox(); }

void FullImageGalleryViewPC::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * backdropOpacity()))));
}

void FullImageGalleryViewPC::mousePressEvent(QMouseEvent *) { finish(); }

void FullImageGalleryViewPC::keyPressEvent(QKeyEvent *e)
{
    // A held key acts once; otherwise Space would flip the full view back and forth.
    if (e->isAutoRepeat()) {
        e->ignore();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Left:
        goPrev();
        break;
    case Qt::Key_Right:
        goNext();
        break;
    case Qt::Key_Space:
        toggleFullView();
        break;
    case Qt::Key_0:
        // Only the 0 of the main row resets the zoom; the keypad's is passed on.
        if (e->modifiers() & Qt::KeypadModifier) {
            e->ignore();
            return;
        }
        resetScale();
        break;
    default:
        e->ignore();
        return;
    }
    e->accept();
}

void FullImageGalleryViewPC::goPrev()
{
    if (m_index > 0)
        m_pager->animateTo(m_index - 1, DialogOverlay::animationsEnabled() ? 160 : 0);
}

void FullImageGalleryViewPC::goNext()
{
    if (m_index < count() - 1)
        m_pager->animateTo(m_index + 1, DialogOverlay::animationsEnabled() ? 160 : 0);
}

void FullImageGalleryViewPC::toggleFullView()
{
    m_fullView = !m_fullView;
    rebuild();
    // The icon and the backdrop change at once, the box a frame later. The timer reads m_index
    // when it fires, so a page turned meanwhile is the one measured.
    QTimer::singleShot(kFrameMs, this, [this] { updateDialogSize(m_index); });
}

void FullImageGalleryViewPC::resetScale()
{
    const qreal base = m_baseScale.value(m_index).value_or(1.0);
    if (ZoomImageView *v = pageView(m_index))
        v->setScale(base);
    m_currentScale = base;
    rebuild();
}

void FullImageGalleryViewPC::onWheelZoom(int deltaY, Qt::KeyboardModifiers modifiers)
{
    ZoomImageView *v = pageView(m_index);
    if (!v)
        return;
    const qreal base = m_baseScale.value(m_index).value_or(v->scale().value_or(1.0));
    const qreal factor = (modifiers & Qt::ControlModifier) ? 1.25 : 1.12;
    qreal s = v->scale().value_or(base);
    s = deltaY > 0 ? s * factor : s / factor; // wheel up zooms in; no vertical movement zooms out
    // The zoom stays between the base and six times the base. From a base of 0.5 a plain step up
    // gives 0.56, a step down gives 0.446 and is raised back to 0.5, and 3.0 is the top.
    const qreal next = std::clamp(s, base, 6 * base);
    // The view's own limit is a multiple of its cover scale and is raised first, so that
    // setScale() can reach 6 * base. With a base of 0.5 and a cover scale of 0.6 the factor is 3.0
    // / 0.6 = 5; a result under 4 leaves it at 4.
    v->setMaxCoverFactor(qMax<qreal>(4.0, 6 * base / v->coverScale().value_or(base)));
    v->setScale(next);
    m_currentScale = next;
    rebuild();
}

void FullImageGalleryViewPC::preloadAround(int i)
{
    if (m_images.isEmpty())
        return;
    // The visible page is asked for first, then the next, then the previous; neighbours outside
    // the list are skipped, so page 0 asks for 0 and 1 at most.
    for (const int j : {i, i + 1, i - 1}) {
        if (j < 0 || j >= count())
            continue;
        if (imagesaver::isNetwork(m_images[j]))
            GlobalImageCache::instance().preload(m_images[j]);
        ensurePageImage(j);
    }
}

void FullImageGalleryViewPC::ensurePageImage(int i)
{
    ZoomImageView *v = pageView(i);
    if (!v || v->hasImage() || m_pageLoading[i])
        return;
    loadPage(i);
}

QCoro::Task<void> FullImageGalleryViewPC::loadPage(int i)
{
    m_pageLoading[i] = true;
    const QString address = m_images[i];
    QPointer<FullImageGalleryViewPC> self(this);
    auto task = loadViewerImage(address, m_burn->message().trust);
    const QImage img = co_await std::move(task);
    if (!self)
        co_return;
    m_pageLoading[i] = false;
    if (ZoomImageView *v = pageView(i))
        v->setImage(img);
    // Spares updateDialogSize() a second load of the same address.
    if (!img.isNull() && img.height() > 0)
        m_aspect.insert(address, qreal(img.width()) / img.height());
}

// The address is taken by value, since the coroutine can outlive the caller's string. After the
// wait no member is touched, because the viewer may be gone by then; the caller holds the guard
// and stores the result.
QCoro::Task<std::optional<qreal>> FullImageGalleryViewPC::loadAspectRatio(QString address)
{
    if (auto it = m_aspect.constFind(address); it != m_aspect.constEnd())
        co_return *it;
    auto task = loadViewerImage(address, m_burn->message().trust);
    const QImage img = co_await std::move(task);
    if (img.isNull())
        co_return std::nullopt; // not cached: measured again next time
    co_return img.height() == 0 ? 1.0 : qreal(img.width()) / img.height();
}

QCoro::Task<void> FullImageGalleryViewPC::updateDialogSize(int i)
{
    if (i < 0 || i >= count())
        co_return;
    // Each run takes a new number, and only the run holding the latest one may finish. If full
    // view is toggled during a load, run 1 resumes, sees 2 and leaves; it does not clear m_sizing,
    // since run 2 still needs the spinner.
    const quint64 serial = ++m_sizeSerial;
    m_sizing = true;
    rebuild();
    const QSizeF window = size();
    const bool full = m_fullView;
    QPointer<FullImageGalleryViewPC> self(this);
    auto task = loadAspectRatio(m_images[i]);
    const std::optional<qreal> aspect = co_await std::move(task);
    if (!self || serial != m_sizeSerial)
        co_return; // closed, or a newer measurement runs
    if (aspect)
        m_aspect.insert(m_images[i], *aspect);
    m_dialogSize = viewersizing::imageDialogSize(window, full, aspect.value_or(16.0 / 9.0));
    m_sizing = false;
    setBoxSize(*m_dialogSize);
    rebuild();
}

void FullImageGalleryViewPC::captureBaseScale(int i)
{
    // Ends the polling started for a page that has since been left.
    if (i != m_index)
        return;
    ZoomImageView *v = pageView(i);
    if (!v)
        return;
    if (!v->scale()) {
        // Still loading or not laid out: try again next frame. A failed image has no scale.
        if (v->hasImage() || m_pageLoading.value(i))
            QTimer::singleShot(kFrameMs, this, [this, i] { captureBaseScale(i); });
        return;
    }
    m_baseScale[i] = *v->scale();
    m_currentScale = *v->scale();
    rebuild();
}

void FullImageGalleryViewPC::onPageChanged(int p)
{
    m_index = p;
    preloadAround(p);
    // The page forgets its earlier zoom, so one that is returned to is fitted afresh and its base
    // is captured again a frame later.
    m_baseScale[p].reset();
    if (ZoomImageView *v = pageView(p))
        v->clearScale();
    m_currentScale = 1.0;
    rebuild();
    QTimer::singleShot(kFrameMs, this, [this, p] { captureBaseScale(p); });
    if (!m_pager->isPaging()) // a jump: the transition has already settled
        QTimer::singleShot(kFrameMs, this, [this] { updateDialogSize(m_index); });
}

void FullImageGalleryViewPC::onPagingChanged(bool paging)
{
    if (paging == m_paging)
        return;
    m_paging = paging;
    rebuild();
    // onPageChanged() leaves the measuring to this point when a transition is running, so a page
    // turn doesn't start resizing the box while the pages still slide.
    if (!paging)
        QTimer::singleShot(kFrameMs, this, [this] { updateDialogSize(m_index); });
}

QCoro::Task<void> FullImageGalleryViewPC::saveCurrent()
{
    if (m_burn->isBurn() || m_images.isEmpty())
        co_return;
    if (const QString gone = m_burn->pageGone(m_index); !gone.isEmpty()) {
        TopToast::show(this, gone);
        co_return;
    }
    const QString address = m_images[m_index];
    QPointer<FullImageGalleryViewPC> self(this);
    auto task = imagesaver::saveToDownloads(address, m_burn->message().trust);
    const QString saved = co_await std::move(task);
    if (!self)
        co_return;
    TopToast::show(this, saved.isEmpty() ? QStringLiteral("保存失败") : QStringLiteral("保存成功"));
}

void FullImageGalleryViewPC::openSaveFolder()
{
    const QString folder = imagesaver::downloadFolder();
    if (!QDir().mkpath(folder)) {
        TopToast::show(this, QStringLiteral("打开文件夹失败"));
        return;
    }
    QPointer<FullImageGalleryViewPC> self(this);
    // The callback reports a failure and can run after the viewer has closed, so it holds a
    // guarded pointer and in that case shows the toast without a widget.
    systemopener::openFolder(folder, [self, folder] {
        const QString text = QStringLiteral("打开文件夹失败：") + folder;
        if (self)
            TopToast::show(self, text);
        else
            TopToast::show(text);
    });
}
