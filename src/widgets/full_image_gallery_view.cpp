/*
 * Builds one page for each image, stacks a counter and either a burn badge or a save button over
 * the pager, and shows the whole on black. Images are loaded only for the current page and its two
 * neighbours, first from a zero timer after construction and then on each page change. One zoom
 * factor, m_scale, is shared by all pages, and taps arrive from the pager and are told apart here
 * by time. Changes of page and countdown ticks go through rebuild, which also places the overlays
 * again. For a burn message neither the button nor the long-press sheet exists, and save refuses.
 */
#include "widgets/full_image_gallery_view.h"

#include "core/media/global_image_cache.h"
#include "core/media/image_saver.h"
#include "widgets/dialog_overlay.h"
#include "widgets/top_toast.h"
#include "widgets/viewer/image_pager.h"
#include "widgets/viewer/viewer_parts.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

qint64 monotonicMs()
{
    // The initializer runs on the first call only, so the values count from that call and can be
    // compared across all galleries of the process.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

// The long-press sheet: a white card at the bottom; a click beside it closes it.
class SaveSheet : public QWidget
{
public:
    SaveSheet(QWidget *parent, std::function<void()> onSave, std::function<void()> onClose)
        : QWidget(parent), m_onClose(std::move(onClose))
    {
        m_card = new QWidget(this);
        m_card->setObjectName(QStringLiteral("sheetCard"));
        m_card->setStyleSheet(QStringLiteral("#sheetCard{background:white;border-radius:14px;}"));
        auto *col = new QVBoxLayout(m_card);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        const auto row = [this, col](const QString &text, const QString &color, std::function<void()> action) {
            auto *b = new QPushButton(text, m_card);
            b->setFixedHeight(55);
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;font-size:17px;color:%1;}")
                                 .arg(color));
            connect(b, &QPushButton::clicked, this, std::move(action));
            col->addWidget(b);
        };
        // Closing comes first so the sheet is gone before the save starts. The handler may still
        // use onSave afterwards, because hideSheet deletes the sheet with deleteLater and not at
        // once.
        row(QStringLiteral("保存图片"), QStringLiteral("black"), [this, onSave = std::move(onSave)] {
            m_onClose();
            onSave();
        });
        auto *divider = new QWidget(m_card);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background:#EDEDED;"));
        col->addWidget(divider);
        row(QStringLiteral("取消"), QStringLiteral("rgba(0,0,0,138)"), [this] { m_onClose(); });
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Two rows of 55 and the 1 px divider make 111. In a 400 by 800 sheet the card lies at x
        // 10, y 679 and is 380 wide. A changed row height must be changed here too.
        const int h = 55 * 2 + 1;
        m_card->setGeometry(10, height() - 10 - h, width() - 20, h);
    }
    void mousePressEvent(QMouseEvent *) override { m_onClose(); }

private:
    QWidget *m_card;
    std::function<void()> m_onClose;
};

} // namespace

FullImageGalleryView::FullImageGalleryView(QStringList images, int initialIndex, QString heroTag, ViewerMessage message,
                                           QWidget *parent)
    : ModalOverlay(parent)
    , m_images(std::move(images))
    , m_heroTag(std::move(heroTag))
    , m_burn(new BurnWatch(std::move(message), this))
    , m_clock(&monotonicMs)
    , m_scaleAnim(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    const int n = int(m_images.size());
    // The openers pass the tapped image's index; an index outside the list is clamped.
    m_index = n == 0 ? 0 : std::clamp(initialIndex, 0, n - 1);
    // One flag for each image, so an index that is valid in m_images is valid here as well.
    m_requested.fill(false, n);
    // The opening counts as a tap: one that follows within 250 ms is taken by onTap as the second
    // of a pair.
    m_lastTap = m_clock();

    m_pager = new ImagePager(this);
    QList<QWidget *> pages;
    for (int i = 0; i < n; ++i) {
        auto *view = new ZoomImageView(ZoomImageView::Anchor::Center);
        view->setObjectName(m_heroTag);
        view->setPannable(false);
        view->setDoubleClickZoom(false);
        view->setLoading(40);
        pages.append(view);
    }
    m_pager->setPages(pages, m_index);
    // The index must be set before rebuild, since the counter text is made from it. The zoom is
    // not reset, so the new page shows at the same scale.
    connect(m_pager, &ImagePager::pageChanged, this, [this](int p) {
        m_index = p;
        rebuild();
        preloadAround(p);
    });
    connect(m_pager, &ImagePager::tapped, this, &FullImageGalleryView::onTap);
    // The point comes in the pager's coordinates and imageRect is in the page's, hence the
    // mapping. A press on the black beside the picture opens nothing.
    connect(m_pager, &ImagePager::longPressed, this, [this](QPointF at) {
        ZoomImageView *v = pageView(m_index);
        if (v && v->imageRect().contains(v->mapFrom(m_pager, at.toPoint())))
            onLongPress();
    });

    m_counter = new QLabel(this);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setStyleSheet(QStringLiteral("color:white;font-size:16px;"));
    m_counter->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Just one of m_badge and m_saveButton is made. The other stays null, which is why the layout
    // code tests both.
    if (m_burn->isBurn()) {
        BurnBadge::Style st;
        st.fontPx = 16;
        st.background = QColor(0, 0, 0, 138); // black at 54 %
        m_badge = new BurnBadge(st, this);
    } else {
        ViewerIconButton::Style st;
        st.size = {56, 56};
        st.radius = 28;
        st.background = QColor(0, 0, 0, 138);
        st.iconPx = 24;
        m_saveButton = new ViewerIconButton(ViewerIcon::Download, QString(), st, this);
        connect(m_saveButton, &QAbstractButton::clicked, this, [this] { save(m_index); });
    }
    connect(m_burn, &BurnWatch::ticked, this, [this] { rebuild(); });
    connect(m_burn, &BurnWatch::expired, this, [this] { finish(); });

    m_scaleAnim->setDuration(200);
    m_scaleAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scaleAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyScale(v.toReal()); });

    rebuild();
    // Runs when control is back in the event loop, after the caller has had its chance to show the
    // view. With this as context the call is dropped if the view is deleted first.
    QTimer::singleShot(0, this, [this] {
        setFocus();
        m_burn->startOnce();
        preloadAround(m_index);
    });
}

// Finishes when the modal does. Without a navigator for the context nothing is shown and the task
// ends at once. The arguments are taken by value and moved on into the view.
QCoro::Task<void> FullImageGalleryView::show(QWidget *context, QStringList images, int initialIndex, QString heroTag,
                                             ViewerMessage message)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return;
    auto *view = new FullImageGalleryView(std::move(images), initialIndex, std::move(heroTag), std::move(message));
    auto task = nav->showModal(view);
    co_await std::move(task);
}

QString FullImageGalleryView::counterText() const
{
    return QString::number(m_index + 1) + u'/' + QString::number(m_images.size());
}

// The cast holds because the constructor gives the pager ZoomImageView pages only.
ZoomImageView *FullImageGalleryView::pageView(int i) const { return static_cast<ZoomImageView *>(m_pager->page(i)); }

void FullImageGalleryView::rebuild()
{
    m_counter->setText(counterText());
    // The size must be current before the layout below, which sets the counter by its right edge:
    // going from 9/10 to 10/10 widens it and moves it left.
    m_counter->adjustSize();
    if (m_badge)
        m_badge->setSeconds(m_burn->secondsLeft());
    // The handler does not read its event, so null will do.
    resizeEvent(nullptr);
}

// Each overlay is raised after the pager is placed, and the sheet last, so it covers the counter,
// the badge and the button.
void FullImageGalleryView::resizeEvent(QResizeEvent *)
{
    m_pager->setGeometry(rect());
    m_counter->move(width() - 20 - m_counter->width(), 50);
    m_counter->raise();
    if (m_badge) {
        m_badge->move(20, 50);
        m_badge->raise();
    }
    if (m_saveButton) {
        m_saveButton->move(width() - 16 - m_saveButton->width(), height() - 16 - m_saveButton->height());
        m_saveButton->raise();
    }
    if (m_sheet) {
        m_sheet->setGeometry(rect());
        m_sheet->raise();
    }
}

void FullImageGalleryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

// One call closes one layer. It returns true also when only the sheet was closed, and false once
// the view has finished.
bool FullImageGalleryView::dismissByBack()
{
    if (isFinished())
        return false;
    // The save sheet is the layer on top of the pictures.
    if (m_sheet)
        hideSheet();
    else
        finish();
    return true;
}

void FullImageGalleryView::onTap()
{
    const qint64 now = m_clock();
    // The second tap leaves m_lastTap alone, so the window runs from the first: after a single tap
    // at 1000, taps at 1100 and 1240 both count as double, one at 1260 as single.
    if (now - m_lastTap < 250) {
        onDoubleTap(); // the last tap time stays
        return;
    }
    m_lastTap = now;
    if (m_scale != 1.0)
        setScaleAnimated(1.0);
    else
        finish();
}

void FullImageGalleryView::onDoubleTap() { setScaleAnimated(m_scale != 1.0 ? 1.0 : 2.5); }

void FullImageGalleryView::setScaleAnimated(qreal target)
{
    const qreal from = m_scale;
    // m_scale takes the target at once and only the pages follow gradually, so a tap during the
    // animation is judged by where the zoom is heading.
    m_scale = target;
    m_scaleAnim->stop();
    if (!DialogOverlay::animationsEnabled()) {
        applyScale(target);
        return;
    }
    m_scaleAnim->setStartValue(from);
    m_scaleAnim->setEndValue(target);
    m_scaleAnim->start();
}

void FullImageGalleryView::applyScale(qreal s)
{
    for (int i = 0; i < m_pager->count(); ++i)
        pageView(i)->clearScale(s);
}

void FullImageGalleryView::onLongPress()
{
    if (m_burn->isBurn() || m_sheet)
        return;
    // The index is fixed now, so the sheet saves the picture that was pressed even if the page
    // changes while it is open.
    const int i = m_index;
    m_sheet = new SaveSheet(this, [this, i] { save(i); }, [this] { hideSheet(); });
    m_sheet->setGeometry(rect());
    m_sheet->show();
    m_sheet->raise();
}

void FullImageGalleryView::hideSheet()
{
    if (!m_sheet)
        return;
    m_sheet->hide();
    // This can be called from the sheet's own button or mouse handler, so the sheet must outlive
    // the call.
    m_sheet->deleteLater();
    m_sheet = nullptr;
}

void FullImageGalleryView::preloadAround(int i)
{
    // The current page is asked for first. With three images and i = 0 this loads 0 and 1 and
    // skips -1; an empty list loads nothing.
    for (const int j : {i, i + 1, i - 1}) {
        if (j < 0 || j >= m_images.size())
            continue;
        if (imagesaver::isNetwork(m_images[j]))
            GlobalImageCache::instance().preload(m_images[j]);
        if (!m_requested[j])
            loadPage(j);
    }
}

QCoro::Task<void> FullImageGalleryView::loadPage(int i)
{
    // Set before waiting, so that paging back and forth does not start a second load of the same
    // image.
    m_requested[i] = true;
    QPointer<FullImageGalleryView> self(this);
    auto task = loadViewerImage(m_images[i], m_burn->message().trust);
    const QImage img = co_await std::move(task);
    // The view may have been closed and deleted during the wait; no member may be touched before
    // this test.
    if (!self)
        co_return;
    if (ZoomImageView *v = pageView(i)) {
        v->setImage(img);
        // The zoom may have changed while the image was loading, so the current one is applied.
        v->clearScale(m_scale);
    }
    if (img.isNull())
        m_requested[i] = false; // tried again when the page comes round
}

QCoro::Task<void> FullImageGalleryView::save(int i)
{
    if (m_burn->isBurn() || i < 0 || i >= m_images.size())
        co_return;
    // A non-empty text means the page can no longer be saved, and is itself what the user is told.
    if (const QString gone = m_burn->pageGone(i); !gone.isEmpty()) {
        TopToast::show(this, gone);
        co_return;
    }
    QPointer<FullImageGalleryView> self(this);
    auto task = imagesaver::saveToGallery(m_images[i], m_burn->message().trust);
    const bool ok = co_await std::move(task);
    if (!self)
        co_return;
    TopToast::show(this, ok ? QStringLiteral("已保存到相册") : QStringLiteral("保存失败"));
}
