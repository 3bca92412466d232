#pragma once
// The media of one moment: the picture grid and the video tile drawn on a card, and the
// full-screen picture viewer a grid cell opens. Pictures and videos of moments from the
// server are read only from http(s) addresses; a local path is read only for the user's
// own card that is not on the server yet (SourceTrust::Own).
#include "core/media/source_trust.h"
#include "widgets/app_navigator.h"
#include "widgets/shared_element_flight.h"

#include <QElapsedTimer>
#include <QRect>
#include <QStringList>
#include <QVector>
#include <optional>

class ImagePager;
class QLabel;
class QPainter;
class QTimer;
class QVariantAnimation;
class ViewerIconButton;
class ZoomImageView;

// The grid of a moment's pictures (at most nine cells).
namespace MomentImagesGrid {
constexpr int kMaxCells = 9;
constexpr int kGap = 6;
// The side of the one cell of a single picture: 72 % of the width, within 180 … 260.
int singleSide(int width);
// The cells for `count` pictures in `width` (relative to the grid's top left).
QVector<QRect> cells(int count, int width);
int height(int count, int width);
// Paints the cells at `origin`; pictures come from the image decoder (a repaint follows
// ImageDecoder::ready).
void paint(QPainter &p, const QPoint &origin, const QStringList &images, int width, SourceTrust trust);
// Whether the cell `cell` shows its picture already (decoded; never starts work).
bool showsPicture(const QString &image, const QSize &cell, SourceTrust trust);
} // namespace MomentImagesGrid

// The placeholder of a moment's video: a dark 240 × 160 cell with a play sign and "视频".
namespace MomentVideoTile {
QSize size(int width);
void paint(QPainter &p, const QRect &r);
// Opens the full-screen player; a local path only with Own trust.
void open(QWidget *context, const QString &url, SourceTrust trust);
} // namespace MomentVideoTile

// Whether a moment's media address may be read with `trust`.
bool momentMediaReadable(const QString &address, SourceTrust trust);

// The black full-screen viewer of a moment's pictures: a pager of zoomable pictures, the
// counter "i/n" at the top right, a close button at the top left. A double tap zooms to
// 2.5× and back; a single tap unzooms a zoomed picture, else closes the viewer.
//
// Opened from a grid, the tapped picture flies from its cell into the viewer, and on closing
// it flies back to the cell of the picture shown then (tag: the prefix and the index) when
// that cell is still on screen. Without a shown cell or a decoded picture there is no flight.
class MomentsImagePreviewPage : public ModalOverlay
{
    Q_OBJECT
public:
    static constexpr qreal kZoom = 2.5;
    static constexpr int kDoubleTapMs = 250;
    static constexpr int kZoomMs = 200;
    // One page widget per picture: a moment's list from the server is cut to this many.
    static constexpr int kMaxPages = 500;
    // How long the opening waits for the picture to be decoded before it shows the viewer
    // without a flight.
    static constexpr int kFlightWaitMs = 200;

    enum class Phase {
        Shown,     // the pager and its controls
        Waiting,   // opening: the picture is being decoded; nothing painted yet
        FlyingIn,
        FlyingOut, // closing: finishes on landing
    };

    MomentsImagePreviewPage(QStringList images, int initialIndex, QString tagPrefix, SourceTrust trust,
                            QWidget *parent = nullptr);

    static void open(QWidget *context, const QStringList &images, int initialIndex, const QString &tagPrefix,
                     SourceTrust trust);

    // After the viewer is shown: flies the picture in from the cell of the initial index.
    void startOpening();
    // Closes the viewer, flying the current picture back to its cell when it can.
    void dismiss();
    bool dismissByBack() override;

    Phase phase() const { return m_phase; }
    SharedElementFlight *flight() const { return m_flight; }
    QString tagOf(int i) const { return m_tagPrefix + QString::number(i); }
    int index() const { return m_index; }
    qreal zoom() const { return m_zoom; }
    QString counterText() const;
    ImagePager *pager() const { return m_pager; }
    ViewerIconButton *closeButton() const { return m_close; }
    // A tap at `pos` (page coordinates), as the pager reports it.
    void tap(const QPointF &pos);
    // The addresses preloaded around an index, in order (tests).
    QStringList preloadOrder(int index) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    void onPageChanged(int page);
    void setZoom(qreal zoom, bool animate);
    void singleTap();
    void preloadAround(int i);
    void loadPage(int i);
    ZoomImageView *view(int i) const;
    void layoutChrome();
    void ensureFlight();
    void beginFlyIn();
    void reveal();
    void setContentShown(bool shown);
    // The cell of picture `i` on screen, as a flight frame for a picture of `size`.
    std::optional<FlightFrame> cellFrame(int i, const QSizeF &size) const;

    QStringList m_images;
    QString m_tagPrefix;
    SourceTrust m_trust;
    int m_index = 0;
    qreal m_zoom = 1.0;
    QElapsedTimer m_lastSingleTap; // invalid: none yet
    ImagePager *m_pager = nullptr;
    ViewerIconButton *m_close;
    QLabel *m_counter = nullptr;
    QTimer *m_tapTimer; // a tap on the picture waits this long for a second one
    QVariantAnimation *m_zoomAnim;
    QVector<bool> m_requested;
    Phase m_phase = Phase::Shown;
    SharedElementFlight *m_flight = nullptr;
    QTimer *m_waitTimer = nullptr;
};
