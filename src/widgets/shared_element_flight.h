#pragma once
// A picture flying between a small tagged spot on a page (a grid cell, a thumbnail) and the
// full-screen viewer that shows it, in both directions.
//
// Spots are found by tag through SharedElements: a widget registers a provider while it
// exists, and a lookup asks only providers whose widget is shown, so a spot scrolled away,
// hidden under another page or destroyed is simply not found and the viewer opens or
// closes without a flight.
//
// SharedElementFlight is a child the viewer lays over itself: while it flies the viewer
// hides its own content and paints nothing, and the flight paints the backdrop fading in
// (or out) and the picture moving between the two frames.
#include <QEasingCurve>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

// A tagged spot as its provider sees it (the provider's widget coordinates).
struct SharedElementSpot {
    QRect rect;
    // False while the spot shows no picture yet (still loading, failed): nothing to fly.
    bool hasPicture = true;
    qreal radius = 0;
};

// A spot found by tag, in the coordinates of `window`.
struct SharedElementHit {
    QRect rect;
    QPointer<QWidget> window;
    bool hasPicture = true;
    qreal radius = 0;
};

namespace SharedElements {
using Provider = std::function<std::optional<SharedElementSpot>(const QString &tag)>;

// `owner` answers lookups with `provider` until it is destroyed or unregistered. Painted
// lists register their viewport and resolve tags to the cells in view.
void registerProvider(QWidget *owner, Provider provider);
// The whole of `w` is the spot of `tag`.
void registerTag(QWidget *w, const QString &tag, qreal radius = 0);
void unregister(QWidget *owner);
// The spot of `tag` when its owner is shown and the spot lies (at least partly) inside the
// owner; the most recently registered owner first.
std::optional<SharedElementHit> find(const QString &tag);
// Registered owners that are still alive (tests).
int count();
} // namespace SharedElements

// One frame of a flight, in the host's coordinates: the picture is drawn at `picture`,
// clipped to `clip` with corner `radius`, over black at `backdrop` (0 … 1) opacity.
struct FlightFrame {
    QRectF clip;
    QRectF picture;
    qreal radius = 0;
    qreal backdrop = 0;
    bool operator==(const FlightFrame &) const = default;
};

// `picture` scaled inside `box` with its aspect kept, centred (the viewer's fit).
QRectF fittedRect(const QSizeF &picture, const QRectF &box);
// `picture` scaled to cover `box` with its aspect kept, centred (a cell's crop).
QRectF coveringRect(const QSizeF &picture, const QRectF &box);
FlightFrame interpolateFrames(const FlightFrame &a, const FlightFrame &b, qreal t);

class SharedElementFlight : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 280;
    static constexpr qreal kCellRadius = 6;

    enum class Direction { In, Out };
    Q_ENUM(Direction)

    // Covers `host` and follows its size; hidden until a flight starts.
    explicit SharedElementFlight(QWidget *host);

    // The picture at rest in a cell: cropped to fill it, rounded, no backdrop.
    static FlightFrame cellFrame(const QRectF &cell, const QSizeF &picture, qreal radius = kCellRadius);
    // The picture at rest in the viewer, drawn at `shown` (may be larger than the viewer
    // when zoomed), seen inside `viewport`, over the full backdrop.
    static FlightFrame pageFrame(const QRectF &shown, const QRectF &viewport);

    // Flies `picture` from `from` to `to`; landed(direction) follows.
    void fly(const QImage &picture, const FlightFrame &from, const FlightFrame &to, Direction direction);
    // Turns a running flight around towards `to` from where it is now (closing while it
    // opens), in the time it had flown so far.
    void turnBack(const FlightFrame &to);
    // Ends at once without landing (the host closes another way).
    void abort();

    bool isFlying() const;
    Direction direction() const { return m_direction; }
    FlightFrame current() const { return m_current; }
    // Where the running (or last) flight started and where it lands.
    FlightFrame source() const { return m_from; }
    FlightFrame target() const { return m_to; }
    qreal progress() const { return m_progress; }
    // The eased curve every flight follows (fast out, slow in).
    static QEasingCurve curve();

signals:
    void landed(SharedElementFlight::Direction direction);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    // Taps during a flight are taken here and dropped.
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    void start(const FlightFrame &from, const FlightFrame &to, int ms);
    void step(qreal t);

    QImage m_picture;
    FlightFrame m_from;
    FlightFrame m_to;
    FlightFrame m_current;
    qreal m_progress = 0;
    Direction m_direction = Direction::In;
    QVariantAnimation *m_anim;
};
