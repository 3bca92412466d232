/*
 * Draws the viewers' icons as vector shapes, builds the icon button and the burn badge on them,
 * and loads the image a viewer shows. Both widgets paint a rounded background first and then call
 * paintViewerIcon with a square of their own size. The badge measures its text in sizeHint() and
 * lays it out again in paintEvent(), so the two must agree on font and margins. Image loading is a
 * separate coroutine that reports failure as a null image.
 */
#include "widgets/viewer/viewer_parts.h"

#include "core/media/global_image_cache.h"
#include "core/media/image_saver.h"
#include "widgets/theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTimer>
#include <QToolTip>

// Shapes are given in fractions of a centred square, so they keep their proportions in any
// rectangle: 40×30 gives a 30×30 square with 5 px free left and right. The painter's state is
// saved and restored, so pen and brush changes do not reach the caller.
void paintViewerIcon(QPainter &p, const QRectF &r, ViewerIcon icon, const QColor &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = qMin(r.width(), r.height());
    const QRectF b(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    const auto at = [&b](qreal x, qreal y) { return QPointF(b.left() + x * b.width(), b.top() + y * b.height()); };
    // The stroke grows with the icon but stays at least 1.5 wide: 22 px gives 2, while 11 px would
    // give 1 and is raised to 1.5.
    QPen pen(c, qMax<qreal>(1.5, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ViewerIcon::ChevronLeft:
        p.drawPolyline(QPolygonF{at(0.62, 0.22), at(0.34, 0.5), at(0.62, 0.78)});
        break;
    case ViewerIcon::ChevronRight:
        p.drawPolyline(QPolygonF{at(0.38, 0.22), at(0.66, 0.5), at(0.38, 0.78)});
        break;
    case ViewerIcon::FullView:
    case ViewerIcon::ExitFullView: {
        // Four corner brackets: pointing out to enlarge, in to leave full view.
        const qreal corner = icon == ViewerIcon::FullView ? 0.16 : 0.40;
        const qreal arm = icon == ViewerIcon::FullView ? 0.40 : 0.16;
        for (int qx = 0; qx < 2; ++qx)
            for (int qy = 0; qy < 2; ++qy) {
                // One bracket is described for the top left and mirrored into the other corners:
                // 0.16 becomes 0.84 when qx or qy is 1.
                const auto fx = [qx](qreal v) { return qx ? 1 - v : v; };
                const auto fy = [qy](qreal v) { return qy ? 1 - v : v; };
                p.drawPolyline(QPolygonF{at(fx(arm), fy(corner)), at(fx(corner), fy(corner)), at(fx(corner), fy(arm))});
            }
        break;
    }
    case ViewerIcon::Reset: {
        const QRectF arc(at(0.2, 0.2), at(0.8, 0.8));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // runs from 60° to 350° and leaves a 70° gap, with the arrowhead at its 60° end.
        p.drawArc(arc, 60 * 16, 290 * 16);
        p.drawPolyline(QPolygonF{at(0.72, 0.12), at(0.66, 0.26), at(0.8, 0.31)});
        break;
    }
    case ViewerIcon::Download:
        p.drawLine(at(0.5, 0.15), at(0.5, 0.62));
        p.drawPolyline(QPolygonF{at(0.3, 0.44), at(0.5, 0.64), at(0.7, 0.44)});
        p.drawPolyline(QPolygonF{at(0.18, 0.66), at(0.18, 0.84), at(0.82, 0.84), at(0.82, 0.66)});
        break;
    case ViewerIcon::Folder: {
        QPainterPath path(at(0.14, 0.78));
        path.lineTo(at(0.14, 0.24));
        path.lineTo(at(0.4, 0.24));
        path.lineTo(at(0.48, 0.34));
        path.lineTo(at(0.86, 0.34));
        path.lineTo(at(0.86, 0.78));
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case ViewerIcon::Close:
        p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    case ViewerIcon::Flame: {
        // The outline ends on its starting point, so the filled shape is closed without
        // closeSubpath().
        QPainterPath path(at(0.5, 0.08));
        path.cubicTo(at(0.62, 0.3), at(0.84, 0.44), at(0.8, 0.66));
        path.cubicTo(at(0.76, 0.86), at(0.62, 0.94), at(0.5, 0.94));
        path.cubicTo(at(0.3, 0.94), at(0.18, 0.8), at(0.2, 0.62));
        path.cubicTo(at(0.22, 0.46), at(0.34, 0.42), at(0.36, 0.3));
        path.cubicTo(at(0.44, 0.38), at(0.46, 0.46), at(0.46, 0.52));
        path.cubicTo(at(0.56, 0.4), at(0.56, 0.22), at(0.5, 0.08));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(path);
        break;
    }
    case ViewerIcon::BrokenImage:
        p.drawRoundedRect(QRectF(at(0.12, 0.18), at(0.88, 0.82)), s * 0.06, s * 0.06);
        p.drawPolyline(QPolygonF{at(0.12, 0.7), at(0.36, 0.46), at(0.5, 0.6), at(0.58, 0.52), at(0.46, 0.82)});
        p.drawPolyline(QPolygonF{at(0.62, 0.82), at(0.72, 0.6), at(0.88, 0.74)});
        break;
    case ViewerIcon::Play: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF{at(0.28, 0.18), at(0.82, 0.5), at(0.28, 0.82)});
        break;
    }
    case ViewerIcon::Pause:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(at(0.24, 0.18), at(0.42, 0.82)), s * 0.03, s * 0.03);
        p.drawRoundedRect(QRectF(at(0.58, 0.18), at(0.76, 0.82)), s * 0.03, s * 0.03);
        break;
    }
    p.restore();
}

ViewerIconButton::ViewerIconButton(ViewerIcon icon, const QString &tip, QWidget *parent)
    : ViewerIconButton(icon, tip, Style{}, parent)
{
}

// The tip comes from a timer of its own, 250 ms after the mouse enters, and is shown 4 px below
// the button for 2 s. The button takes no focus, so a click leaves the keyboard with the widget
// that had it.
ViewerIconButton::ViewerIconButton(ViewerIcon icon, const QString &tip, const Style &style, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_tip(tip), m_style(style), m_tipTimer(new QTimer(this))
{
    setFixedSize(style.size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_tipTimer->setSingleShot(true);
    m_tipTimer->setInterval(250);
    connect(m_tipTimer, &QTimer::timeout, this, [this] {
        if (m_hover && !m_tip.isEmpty())
            QToolTip::showText(mapToGlobal(QPoint(width() / 2, height() + 4)), m_tip, this, QRect(), 2000);
    });
}

void ViewerIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity covers background and icon alike. A disabled button also keeps its normal colour
    // under the mouse.
    if (!isEnabled())
        p.setOpacity(0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(m_style.background);
    p.drawRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    const QColor fg = m_hover && isEnabled() ? m_style.hoverForeground : m_style.foreground;
    const qreal ic = m_style.iconPx;
    paintViewerIcon(p, QRectF((width() - ic) / 2.0, (height() - ic) / 2.0, ic, ic), m_icon, fg);
}

void ViewerIconButton::enterEvent(QEnterEvent *e)
{
    m_hover = true;
    m_tipTimer->start();
    update();
    QAbstractButton::enterEvent(e);
}

// Stopping the timer keeps a quick pass over the button from opening a tip after the mouse has
// gone.
void ViewerIconButton::leaveEvent(QEvent *e)
{
    m_hover = false;
    m_tipTimer->stop();
    QToolTip::hideText();
    update();
    QAbstractButton::leaveEvent(e);
}

void ViewerIconButton::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QAbstractButton::changeEvent(e);
}

BurnBadge::BurnBadge(const Style &style, QWidget *parent) : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives the badge a text and a size from the start.
    setSeconds(0);
}

// The badge resizes itself because the text width changes, for example from "100s" to "99s". Its
// top left corner stays where it is, so an owner that aligns it to the right has to move it again.
void BurnBadge::setSeconds(qint64 s)
{
    m_text = QString::number(s) + u's';
    resize(sizeHint());
    update();
}

// Adds 10 px at each side and, with a flame, 18 px for the icon plus a 4 px gap. Text 30 px wide
// and 16 px high with a flame gives 72×26. paintEvent() uses the same numbers, and a change on one
// side alone would cut off or shift the text.
QSize BurnBadge::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(m_style.fontPx);
    f.setBold(m_style.bold);
    const QFontMetrics fm(f);
    const int flame = m_style.flame ? 18 + 4 : 0;
    return {fm.horizontalAdvance(m_text) + flame + 20, qMax(fm.height(), m_style.flame ? 18 : 0) + 8};
}

void BurnBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_style.background);
    p.drawRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    const QColor red = Theme::color(Theme::kAccentRed);
    // Left margin; after the flame the text starts at 32, which in a 72 px badge leaves exactly
    // the 30 px measured.
    int x = 10;
    if (m_style.flame) {
        paintViewerIcon(p, QRectF(x, (height() - 18) / 2.0, 18, 18), ViewerIcon::Flame, red);
        x += 18 + 4;
    }
    QFont f = font();
    f.setPixelSize(m_style.fontPx);
    f.setBold(m_style.bold);
    p.setFont(f);
    p.setPen(red);
    p.drawText(QRect(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

// The address is taken by value because the coroutine may be suspended while it still needs it; a
// reference could dangle by then. Trust matters for local paths alone, as network addresses are
// loaded for either kind of message.
QCoro::Task<QImage> loadViewerImage(QString address, SourceTrust trust)
{
    if (imagesaver::isNetwork(address)) {
        QPixmap pm;
        // A picture already in Qt's pixmap cache is returned without waiting for a file.
        if (QPixmapCache::find(address, &pm))
            co_return pm.toImage();
        auto task = GlobalImageCache::instance().localFile(address);
        const QString file = co_await std::move(task);
        // An empty path means there is no file to show. A file that cannot be decoded also ends as
        // a null image, so callers need one check for both.
        co_return file.isEmpty() ? QImage() : QImage(file);
    }
    // A peer's message naming a local file is never read.
    if (trust != SourceTrust::Own || address.isEmpty())
        co_return QImage();
    co_return QImage(address);
}
