/*
 * Finds a picture's place on a page by tag and animates the picture between that place and a
 * viewer. Widgets enter providers in one list shared by the whole program, and
 * SharedElements::find() turns the first usable answer into window coordinates. A flight holds two
 * frames; each animation tick blends them into m_current, which paintEvent() draws. fly() and
 * turnBack() both go through start(), and landed() follows when the animation runs to its end.
 */
#include "widgets/shared_element_flight.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>
#include <vector>

namespace {

struct Entry {
    quint64 id = 0;
    QPointer<QWidget> owner;
    SharedElements::Provider provider;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

void prune()
{
    auto &list = entries();
    std::erase_if(list, [](const Entry &e) { return !e.owner; });
}

qreal lerp(qreal a, qreal b, qreal t) { return a + (b - a) * t; }

QRectF lerpRect(const QRectF &a, const QRectF &b, qreal t)
{
    return QRectF(QPointF(lerp(a.left(), b.left(), t), lerp(a.top(), b.top(), t)),
                  QSizeF(lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t)));
}

} // namespace

namespace SharedElements {

void registerProvider(QWidget *owner, Provider provider)
{
    if (!owner || !provider)
        return;
    static quint64 nextId = 0;
    const quint64 id = ++nextId;
    prune();
    entries().push_back({id, owner, std::move(provider)});
    // QPointers to the widget are already null when destroyed() is emitted, so the entry is
    // matched by its id. After unregister() the id matches nothing and the handler has no effect.
    QObject::connect(owner, &QObject::destroyed, [id] {
        std::erase_if(entries(), [id](const Entry &e) { return e.id == id; });
    });
}

void registerTag(QWidget *w, const QString &tag, qreal radius)
{
    QPointer<QWidget> guard(w);
    registerProvider(w, [guard, tag, radius](const QString &asked) -> std::optional<SharedElementSpot> {
        if (!guard || asked != tag)
            return std::nullopt;
        // The size is read at each lookup, so the spot follows later resizes of the widget.
        return SharedElementSpot{guard->rect(), true, radius};
    });
}

void unregister(QWidget *owner)
{
    // Drops every entry of the widget, its tags and providers alike, along with those of destroyed
    // widgets.
    std::erase_if(entries(), [owner](const Entry &e) { return !e.owner || e.owner == owner; });
}

std::optional<SharedElementHit> find(const QString &tag)
{
    prune();
    // A provider may register or unregister while it answers: walk a copy.
    const std::vector<Entry> list = entries();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        QWidget *owner = it->owner;
        if (!owner || !owner->isVisible())
            continue;
        const std::optional<SharedElementSpot> spot = it->provider(tag);
        // The owner is checked again before it is used, since the provider may have destroyed it
        // while answering. A spot that is empty or wholly outside its widget is passed over, and
        // an older entry may still answer for the tag.
        if (!it->owner || !spot || spot->rect.isEmpty() || !owner->rect().intersects(spot->rect))
            continue;
        QWidget *window = owner->window();
        return SharedElementHit{QRect(owner->mapTo(window, spot->rect.topLeft()), spot->rect.size()), window,
                                spot->hasPicture, spot->radius};
    }
    return std::nullopt;
}

int count()
{
    prune();
    return int(entries().size());
}

} // namespace SharedElements

namespace {

// `picture` scaled about the centre of `box`, to fit inside it or to cover it.
QRectF scaledInto(const QSizeF &picture, const QRectF &box, bool cover)
{
    // An empty picture would divide by zero below; the result is an empty rectangle instead.
    if (picture.isEmpty() || box.isEmpty())
        return {};
    const qreal sx = box.width() / picture.width(), sy = box.height() / picture.height();
    // A 400 × 200 picture in a 100 × 100 box has the factors 0.25 and 0.5: fitting takes 0.25 and
    // gives 100 × 50, covering takes 0.5 and gives 200 × 100, 50 px over at the left and right.
    const QSizeF size = picture * (cover ? std::max(sx, sy) : std::min(sx, sy));
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

} // namespace

QRectF fittedRect(const QSizeF &picture, const QRectF &box) { return scaledInto(picture, box, false); }
QRectF coveringRect(const QSizeF &picture, const QRectF &box) { return scaledInto(picture, box, true); }

FlightFrame interpolateFrames(const FlightFrame &a, const FlightFrame &b, qreal t)
{
    return {lerpRect(a.clip, b.clip, t), lerpRect(a.picture, b.picture, t), lerp(a.radius, b.radius, t),
            lerp(a.backdrop, b.backdrop, t)};
}

SharedElementFlight::SharedElementFlight(QWidget *host) : QWidget(host), m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("sharedElementFlight"));
    setGeometry(host->rect());
    host->installEventFilter(this);
    hide();
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setEasingCurve(curve());
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { step(v.toReal()); });
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        // Puts m_current exactly on the target before the receivers of landed() read it. The
        // widget is not hidden here: the last frame stays on view until the host hides it or calls
        // abort().
        step(1.0);
        emit landed(m_direction);
    });
}

QEasingCurve SharedElementFlight::curve()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return c;
}

FlightFrame SharedElementFlight::cellFrame(const QRectF &cell, const QSizeF &picture, qreal radius)
{
    // The picture may reach past the cell; the clip cuts it at the cell's edges.
    return {cell, coveringRect(picture, cell), radius, 0.0};
}

FlightFrame SharedElementFlight::pageFrame(const QRectF &shown, const QRectF &viewport)
{
    // A zoomed picture 1000 px wide in a 400 px viewport keeps its full rectangle, while the clip
    // shrinks to the part in view.
    return {shown.intersected(viewport), shown, 0.0, 1.0};
}

void SharedElementFlight::fly(const QImage &picture, const FlightFrame &from, const FlightFrame &to, Direction direction)
{
    m_direction = direction;
    // Drawn every frame: bring a large picture down to the largest size it is shown at
    // once, so each frame scales little.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // In device pixels: shown at 400 × 300 at most on a screen of ratio 2, this is 800 × 600. A
    // picture up to 1000 × 750 is then kept as it is, and one of 4000 × 3000 is scaled down to 800
    // × 600. The 1 × 1 minimum avoids a null image when both frames are empty.
    const QSizeF largest = QSizeF(std::max(from.picture.width(), to.picture.width()),
                                  std::max(from.picture.height(), to.picture.height())) * dpr;
    if (!picture.isNull() && (picture.width() > largest.width() * 1.25 || picture.height() > largest.height() * 1.25))
        m_picture = picture.scaled(largest.toSize().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        m_picture = picture;
    start(from, to, kDurationMs);
}

void SharedElementFlight::turnBack(const FlightFrame &to)
{
    // No landed() comes from this call when nothing flies, so a caller that waits for it has to
    // check isFlying() first.
    if (!isFlying())
        return;
    // Has to be read before start() sets a new duration. It is the share of time flown, not the
    // eased progress.
    const qreal flown = m_anim->currentTime() / qreal(std::max(1, m_anim->duration()));
    m_direction = m_direction == Direction::In ? Direction::Out : Direction::In;
    // Turned after 210 of 280 ms, the way back takes 210 ms; turned after 50 ms, it takes the
    // minimum of 120 ms.
    start(m_current, to, std::max(120, int(std::lround(kDurationMs * flown))));
}

void SharedElementFlight::abort()
{
    m_anim->stop();
    hide();
}

bool SharedElementFlight::isFlying() const { return m_anim->state() == QAbstractAnimation::Running; }

void SharedElementFlight::start(const FlightFrame &from, const FlightFrame &to, int ms)
{
    m_anim->stop();
    // `from` may be a reference to m_current (turnBack() passes it), so it is copied before step()
    // overwrites m_current.
    m_from = from;
    m_to = to;
    m_anim->setDuration(ms);
    // Sets the first frame before the widget is shown, else it could paint the end of the previous
    // flight.
    step(0.0);
    setGeometry(parentWidget()->rect());
    show();
    // Siblings added to the host since the last flight would otherwise cover this one.
    raise();
    m_anim->start();
}

void SharedElementFlight::step(qreal t)
{
    // `t` arrives already eased by the curve, so progress() tells the share of the way, not of the
    // time.
    m_progress = t;
    m_current = interpolateFrames(m_from, m_to, t);
    update();
}

bool SharedElementFlight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed; the host still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void SharedElementFlight::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Painted before the picture is checked, so that a flight without a picture still fades the
    // backdrop.
    p.fillRect(rect(), QColor(0, 0, 0, std::clamp(int(std::lround(m_current.backdrop * 255)), 0, 255)));
    if (m_picture.isNull() || m_current.clip.isEmpty())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(m_current.clip, m_current.radius, m_current.radius);
    p.setClipPath(clip);
    p.drawImage(m_current.picture, m_picture);
}

// An ignored mouse event would go on to the parent, and the tap would act on the viewer beneath.
void SharedElementFlight::mousePressEvent(QMouseEvent *e) { e->accept(); }
void SharedElementFlight::mouseReleaseEvent(QMouseEvent *e) { e->accept(); }
void SharedElementFlight::mouseDoubleClickEvent(QMouseEvent *e) { e->accept(); }
