/*
 * Shows images that can be zoomed and panned, and a row of pages turned by dragging. ZoomImageView
 * derives its drawn rectangle from a scale, an anchor and a pan that is kept within bounds; mouse
 * presses it has no use for are ignored, so they reach its parent. ImagePager keeps one fractional
 * position, where 1.5 lies halfway between pages 1 and 2; drags and the animation both go through
 * setPosition, which lays out the pages and then emits the signals.
 */
#include "widgets/viewer/image_pager.h"
#include "widgets/spinner.h"

#include "widgets/viewer/viewer_parts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

ZoomImageView::ZoomImageView(Anchor anchor, QWidget *parent) : QWidget(parent), m_anchor(anchor) {}

// A null image counts as a failure and paints the broken icon, which is how setFailed works. The
// pan is reset but the chosen scale is kept; clearScale drops it. scaleChanged is emitted because
// the fit depends on the image's size.
void ZoomImageView::setImage(const QImage &image)
{
    m_image = image;
    m_failed = image.isNull();
    if (m_spinner)
        m_spinner->hide();
    m_pan = {};
    update();
    emit scaleChanged();
}

void ZoomImageView::setFailed() { setImage(QImage()); }

void ZoomImageView::setLoading(int spinnerPx)
{
    if (!m_spinner)
        m_spinner = new Spinner(spinnerPx, Qt::white, this, 3);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_spinner->show();
}

std::optional<qreal> ZoomImageView::fitScale() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return std::nullopt;
    // The smaller ratio shows the whole image, the larger one in coverScale fills the view: a 1000
    // x 500 image in a 400 x 400 view gives 0.4 and 0.8.
    return qMin(qreal(width()) / m_image.width(), qreal(height()) / m_image.height());
}

std::optional<qreal> ZoomImageView::coverScale() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return std::nullopt;
    return qMax(qreal(width()) / m_image.width(), qreal(height()) / m_image.height());
}

std::optional<qreal> ZoomImageView::scale() const
{
    const auto fit = fitScale();
    if (!fit)
        return std::nullopt;
    // A scale set explicitly stays fixed when the view is resized; without one, the result follows
    // the fit.
    return m_scale ? *m_scale : *fit * m_factor;
}

void ZoomImageView::setScale(qreal s)
{
    const auto fit = fitScale();
    const auto cover = coverScale();
    if (!fit)
        return;
    const qreal low = *fit * m_minFit;
    // The inner qMax keeps the upper bound from falling below the lower, which std::clamp
    // requires. Reading *cover needs no check of its own, since it is empty in the same cases as
    // fit.
    m_scale = std::clamp(s, low, qMax(low, *cover * m_maxCover));
    clampPan();
    update();
    emit scaleChanged();
}

void ZoomImageView::clearScale(qreal factor)
{
    m_scale.reset();
    m_factor = factor;
    m_pan = {};
    update();
    emit scaleChanged();
}

bool ZoomImageView::zoomed() const
{
    const QRectF r = imageRect();
    // Half a pixel of tolerance keeps rounding in the scale from making a fitted image count as
    // zoomed.
    return r.width() > width() + 0.5 || r.height() > height() + 0.5;
}

QRectF ZoomImageView::imageRect() const
{
    const auto s = scale();
    if (!s)
        return {};
    const QSizeF sz(m_image.width() * *s, m_image.height() * *s);
    qreal x = (width() - sz.width()) / 2;
    qreal y = (m_anchor == Anchor::TopCenter && sz.height() <= height()) ? 0 : (height() - sz.height()) / 2;
    return QRectF(QPointF(x, y) + m_pan, sz);
}

void ZoomImageView::clampPan()
{
    const auto s = scale();
    if (!s)
        return;
    const qreal w = m_image.width() * *s, h = m_image.height() * *s;
    // Half the overhang is the furthest the image may move from its centred place: 800 px in a 400
    // px view allows 200 either way, so no gap opens at an edge. An axis that fits gets 0, which
    // pins it.
    const qreal mx = qMax<qreal>(0, (w - width()) / 2), my = qMax<qreal>(0, (h - height()) / 2);
    m_pan = QPointF(std::clamp(m_pan.x(), -mx, mx), std::clamp(m_pan.y(), -my, my));
}

void ZoomImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_failed) {
        paintViewerIcon(p, QRectF((width() - 60) / 2.0, (height() - 60) / 2.0, 60, 60), ViewerIcon::BrokenImage,
                        Qt::white);
        return;
    }
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(imageRect(), m_image);
}

void ZoomImageView::resizeEvent(QResizeEvent *)
{
    if (m_spinner)
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    if (m_scale) {
        const auto fit = fitScale();
        // A larger view raises the fit, so a fixed scale may now lie below the minimum and is
        // lifted to it.
        if (fit && *m_scale < *fit * m_minFit)
            m_scale = *fit * m_minFit;
    }
    clampPan();
}

void ZoomImageView::mousePressEvent(QMouseEvent *e)
{
    // Only a zoomed image takes the drag; otherwise the press passes to the parent, which lets a
    // pager turn the page.
    if (e->button() == Qt::LeftButton && m_pannable && zoomed()) {
        m_dragFrom = e->position();
        setCursor(Qt::ClosedHandCursor);
        e->accept();
        return;
    }
    e->ignore();
}

void ZoomImageView::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragFrom) {
        e->ignore();
        return;
    }
    m_pan += e->position() - *m_dragFrom;
    // Moving the reference point each time makes a drag that was held at an edge respond as soon
    // as it turns back.
    m_dragFrom = e->position();
    clampPan();
    update();
}

void ZoomImageView::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_dragFrom) {
        e->ignore();
        return;
    }
    m_dragFrom.reset();
    unsetCursor();
}

void ZoomImageView::mouseDoubleClickEvent(QMouseEvent *e)
{
    const auto fit = fitScale();
    if (!m_doubleClickZoom || !fit) {
        e->ignore();
        return;
    }
    // Between fit-inside and covering the view, like a photo viewer.
    const qreal cur = *scale();
    if (std::abs(cur - *fit) < 0.01 * *fit) {
        const QRectF before = imageRect();
        // The clicked point as a fraction of the image, used to bring it back under the cursor
        // after scaling. At 0.4 a 1000 px wide image fills a 400 px view, and a click at x 100
        // gives 0.25; at 0.8 that point falls at x 0, so the pan grows by 100. clampPan may then
        // limit the move.
        const QPointF rel((e->position().x() - before.left()) / before.width(),
                          (e->position().y() - before.top()) / before.height());
        setScale(qMax(*coverScale(), *fit * 2));
        const QRectF after = imageRect();
        m_pan += e->position() - QPointF(after.left() + rel.x() * after.width(), after.top() + rel.y() * after.height());
        clampPan();
        update();
    } else {
        setScale(*fit);
        m_pan = {};
        update();
    }
}

void ZoomImageView::wheelEvent(QWheelEvent *e)
{
    emit wheelTurned(e->angleDelta().y(), e->modifiers());
    e->accept();
}

ImagePager::ImagePager(QWidget *parent)
    : QWidget(parent), m_anim(new QVariantAnimation(this)), m_longPress(new QTimer(this))
{
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (!m_pressAt || m_dragged)
            return;
        // Makes the release that follows end quietly instead of counting as a tap.
        m_longPressed = true;
        emit longPressed(*m_pressAt);
    });
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setPosition(v.toReal()); });
}

void ImagePager::setPages(const QList<QWidget *> &pages, int first)
{
    // The pager owns its pages: the old ones are deleted here, so none of them may be in the new
    // list. No pageChanged is emitted for the first page.
    qDeleteAll(m_pages);
    m_pages = pages;
    for (QWidget *p : pages)
        p->setParent(this);
    m_current = first;
    m_pos = first;
    layoutPages();
}

void ImagePager::animateTo(int i, int ms)
{
    if (i < 0 || i >= count())
        return;
    m_anim->stop();
    if (ms <= 0) {
        setPosition(i);
        return;
    }
    m_anim->setDuration(ms);
    // Starts from the current position, so a page let go in mid-drag continues from where it is.
    m_anim->setStartValue(m_pos);
    m_anim->setEndValue(qreal(i));
    m_anim->start();
}

void ImagePager::setPosition(qreal pos)
{
    m_pos = std::clamp(pos, 0.0, qMax(0.0, qreal(count() - 1)));
    layoutPages();
    // The current page changes halfway through a turn, not at its end: position 1.4 is still page
    // 1, 1.6 is page 2.
    const int nearest = int(std::lround(m_pos));
    if (nearest != m_current) {
        m_current = nearest;
        emit pageChanged(nearest);
    }
    const bool paging = std::abs(m_pos - nearest) > 0.001;
    if (paging != m_paging) {
        m_paging = paging;
        emit pagingChanged(paging);
    }
}

void ImagePager::layoutPages()
{
    const int w = width();
    for (int i = 0; i < count(); ++i) {
        QWidget *p = m_pages[i];
        // At position 1.25 and width 400, page 1 sits at -100 and page 2 at 300; pages a full
        // width or more away are hidden.
        const qreal off = i - m_pos;
        if (std::abs(off) >= 1.0) {
            p->hide();
            continue;
        }
        p->setGeometry(int(std::lround(off * w)), 0, w, height());
        p->show();
    }
}

void ImagePager::resizeEvent(QResizeEvent *) { layoutPages(); }

void ImagePager::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_anim->stop();
    m_pressAt = e->position();
    // Stopping the animation can leave the position between two pages, so the drag is measured
    // from this value.
    m_pressPos = m_pos;
    m_dragged = false;
    m_longPressed = false;
    m_longPress->start();
}

void ImagePager::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_pressAt)
        return;
    const qreal dx = e->position().x() - m_pressAt->x();
    if (!m_dragged && std::abs(dx) < 6)
        return;
    // Set even when swiping is off, so a press that moved 6 px sideways is neither a tap nor a
    // long press.
    m_dragged = true;
    m_longPress->stop();
    if (m_swipe && width() > 0)
        setPosition(m_pressPos - dx / width());
}

void ImagePager::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_pressAt)
        return;
    const QPointF at = *m_pressAt;
    m_pressAt.reset();
    m_longPress->stop();
    if (m_longPressed)
        return;
    if (!m_dragged) {
        emit tapped(at);
        return;
    }
    // A fifth of the width turns the page; less springs back.
    const int from = int(std::lround(m_pressPos));
    const qreal moved = m_pos - m_pressPos;
    int target = from;
    if (moved > 0.2)
        target = from + 1;
    else if (moved < -0.2)
        target = from - 1;
    // With width 400, dragging 100 px left from page 1 moves 0.25 and turns to page 2, while 60 px
    // moves 0.15 and returns. The clamp is needed because animateTo ignores a page out of range.
    animateTo(std::clamp(target, 0, qMax(0, count() - 1)));
    Q_UNUSED(e);
}
