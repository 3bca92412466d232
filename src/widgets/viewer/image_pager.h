#pragma once
// The zoomable image page and the horizontal pager of the image viewers.
#include <QImage>
#include <QList>
#include <QWidget>
#include <optional>

class QVariantAnimation;
class Spinner;

// One image, drawn at a scale of its own. Until the image is there (or while the view has
// no size) it has no scale. Without a scale set it follows the fit-inside scale times a
// factor (1 at first); a zoomed image can be dragged, otherwise presses pass to the parent.
class ZoomImageView : public QWidget
{
    Q_OBJECT
public:
    enum class Anchor { TopCenter, Center };
    explicit ZoomImageView(Anchor anchor, QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void setFailed(); // shows the broken-image icon
    void setLoading(int spinnerPx); // a white spinner until setImage/setFailed
    bool hasImage() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }

    std::optional<qreal> scale() const;
    std::optional<qreal> fitScale() const;   // whole image inside the view
    std::optional<qreal> coverScale() const; // image covers the view
    // An absolute scale, clamped to fit ... maxCover × cover.
    void setScale(qreal s);
    // True while no absolute scale is set (the image follows the view's size).
    bool followsFit() const { return !m_scale; }
    // Back to following fit-inside × factor.
    void clearScale(qreal factor = 1.0);
    void setMaxCoverFactor(qreal f) { m_maxCover = f; }
    // The smallest scale as a factor of fit-inside (1: the whole image fills the view).
    void setMinFitFactor(qreal f) { m_minFit = f; }
    void setDoubleClickZoom(bool on) { m_doubleClickZoom = on; }
    // Off: a zoomed image is not dragged and presses always pass to the parent.
    void setPannable(bool on) { m_pannable = on; }
    // Where the image is drawn (widget coordinates); empty without a scale.
    QRectF imageRect() const;

signals:
    void scaleChanged();
    // The wheel turned over the image: the viewer applies its own zoom rule.
    void wheelTurned(int deltaY, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;

private:
    bool zoomed() const;
    void clampPan();

    Anchor m_anchor;
    QImage m_image;
    bool m_failed = false;
    Spinner *m_spinner = nullptr;
    std::optional<qreal> m_scale; // absolute, when set
    qreal m_factor = 1.0;         // of fit-inside, while m_scale is unset
    qreal m_maxCover = 4.0;
    qreal m_minFit = 1.0;
    bool m_doubleClickZoom = true;
    bool m_pannable = true;
    QPointF m_pan;                // offset of the image centre from its anchored place
    std::optional<QPointF> m_dragFrom;
};

// Pages side by side, one view wide. Drag pages when swiping is on; animated paging for
// buttons and keys. A press and release without movement is a tap.
class ImagePager : public QWidget
{
    Q_OBJECT
public:
    explicit ImagePager(QWidget *parent = nullptr);

    void setPages(const QList<QWidget *> &pages, int first);
    int count() const { return int(m_pages.size()); }
    QWidget *page(int i) const { return m_pages.value(i); }
    int currentPage() const { return m_current; }
    qreal position() const { return m_pos; }
    bool isPaging() const { return m_paging; }
    void setSwipeEnabled(bool on) { m_swipe = on; }
    bool swipeEnabled() const { return m_swipe; }
    // Animates to page `i` over `ms` (0: jump).
    void animateTo(int i, int ms = 160);

signals:
    void pageChanged(int page);
    // Between two pages (true) or settled on one (false).
    void pagingChanged(bool paging);
    void tapped(QPointF pos);
    // Held 500 ms without moving; the release then is no tap.
    void longPressed(QPointF pos);

protected:
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void setPosition(qreal pos);
    void layoutPages();

    QList<QWidget *> m_pages;
    qreal m_pos = 0;
    int m_current = 0;
    bool m_paging = false;
    bool m_swipe = true;
    QVariantAnimation *m_anim;
    std::optional<QPointF> m_pressAt;
    qreal m_pressPos = 0;
    bool m_dragged = false;
    bool m_longPressed = false;
    class QTimer *m_longPress;
};
