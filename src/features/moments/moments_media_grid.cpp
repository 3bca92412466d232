/*
 * Lays out, paints and hit-tests the picked items from one formula: cellRect places the cells, and
 * both the painting and the tap areas are derived from it. The widget does not edit its own list.
 * A press and release on the same target emits removeRequested or addRequested, and the grid
 * changes when setMedia is called again. Pictures are requested from the shared decoder during
 * painting; a cell stays grey until the decoder's ready signal triggers a repaint that requests
 * the picture again.
 */
#include "features/moments/moments_media_grid.h"

#include "core/media/image_decoder.h"
#include "widgets/mobile_icons.h"
#include "widgets/pc/line_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <utility>

namespace {
constexpr int kCellRadius = 6;
constexpr int kRemove = 20;   // the "×" disc
constexpr int kRemoveHit = 32; // its tap area at the cell's corner
// Must differ from -1 (nothing hit) and from the item indexes, which start at 0.
constexpr int kAdd = -2;
} // namespace

MomentsMediaGrid::MomentsMediaGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mediaGrid"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Without tracking, move events arrive only while a button is held, and the hover cursor would
    // not change.
    setMouseTracking(true);
    // The decoder is shared, so sources that are not in this grid are ignored. One update repaints
    // the whole widget, hence the return at the first match.
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, this, [this](const QString &source) {
        for (const MomentMedia &m : m_media)
            if (m.path == source) {
                update();
                return;
            }
    });
}

void MomentsMediaGrid::setMedia(const QList<MomentMedia> &media, bool showAdd, bool posting)
{
    // Must be computed before the members change, because cellCount() still describes the old
    // state here. Eight items plus the add cell becoming nine items without it is nine cells both
    // times, so no new layout is requested.
    const bool resized = cellCount() != int(media.size()) + (showAdd ? 1 : 0);
    m_media = media;
    m_showAdd = showAdd;
    m_posting = posting;
    if (resized)
        updateGeometry();
    update();
}

// At width 342 this is (342 - 16) / 3 = 108, and the 2 px left over stay at the right edge. The
// floor of 1 keeps very narrow widths from giving zero or negative cells.
int MomentsMediaGrid::cellSize(int width) const { return std::max(1, (width - (kColumns - 1) * kGap) / kColumns); }

int MomentsMediaGrid::heightForWidth(int width) const
{
    // Rounds up: 4 cells give (4 + 2) / 3 = 2 rows, so 2 * 108 + 8 = 224 px at width 342. No cells
    // give 0 rows and height 0.
    const int rows = (cellCount() + kColumns - 1) / kColumns;
    return rows * cellSize(width) + std::max(0, rows - 1) * kGap;
}

QSize MomentsMediaGrid::sizeHint() const { return QSize(342, heightForWidth(342)); }

QRect MomentsMediaGrid::cellRect(int index) const
{
    // Index 4 at width 342 is column 1, row 1, so its corner is (116, 116). An index equal to the
    // item count is valid too: that is the add cell.
    const int s = cellSize(width());
    return QRect((index % kColumns) * (s + kGap), (index / kColumns) * (s + kGap), s, s);
}

QRect MomentsMediaGrid::removeRect(int index) const
{
    const QRect cell = cellRect(index);
    // QRect::right() is the last pixel inside the cell, hence the + 1: a cell spanning 0 to 107
    // gets a tap area from 76 to 107.
    return QRect(cell.right() - kRemoveHit + 1, cell.top(), kRemoveHit, kRemoveHit);
}

int MomentsMediaGrid::hit(const QPoint &pos) const
{
    for (int i = 0; i < m_media.size(); ++i)
        if (removeRect(i).contains(pos))
            return i;
    if (m_showAdd && cellRect(int(m_media.size())).contains(pos))
        return kAdd;
    return -1;
}

void MomentsMediaGrid::mousePressEvent(QMouseEvent *e)
{
    m_pressed = e->button() == Qt::LeftButton ? hit(e->pos()) : -1;
}

void MomentsMediaGrid::mouseMoveEvent(QMouseEvent *e)
{
    const int h = hit(e->pos());
    const bool active = h == kAdd || (h >= 0 && !m_posting);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MomentsMediaGrid::mouseReleaseEvent(QMouseEvent *e)
{
    // Cleared before any return, so an old press cannot pair with a later release. Sliding off the
    // target before letting go cancels the tap.
    const int pressed = std::exchange(m_pressed, -1);
    if (e->button() != Qt::LeftButton || pressed == -1 || hit(e->pos()) != pressed)
        return;
    // Posting is checked at release, so a post that starts while the button is held still blocks
    // the removal.
    if (pressed == kAdd)
        emit addRequested();
    else if (!m_posting)
        emit removeRequested(pressed);
}

void MomentsMediaGrid::paintItem(QPainter &p, int index, const QRect &r)
{
    const MomentMedia &m = m_media.at(index);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(r), kCellRadius, kCellRadius);
    // The rounded clip must end before the remove disc and the next cell are painted, so it is
    // kept between save and restore.
    p.save();
    p.setClipPath(clip);
    if (m.type == MomentMediaType::Video) {
        p.fillRect(r, QColor(0x2B, 0x2B, 0x2B));
        const int cam = r.width() * 2 / 5;
        p.setOpacity(0.18);
        p.drawPixmap(r.center().x() - cam / 2, r.center().y() - cam / 2, mobileIcon(MobileIcon::Camera, cam, Qt::white));
        p.setOpacity(1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(QPointF(r.center()) + QPointF(0.5, 0.5), 18, 18);
        p.drawPixmap(r.center().x() - 10, r.center().y() - 10, mobileIcon(MobileIcon::Play, 20, Qt::white));
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r.adjusted(8, 0, 0, -6), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("视频"));
    } else {
        const qreal dpr = devicePixelRatioF();
        // Asks for device pixels so the picture stays sharp on dense screens: a 108 px cell at
        // ratio 1.5 requests 162 px.
        const QSize px(qRound(r.width() * dpr), qRound(r.height() * dpr));
        const QImage img = ImageDecoder::instance().request(m.path, px, ImageFit::Crop, SourceTrust::Own);
        if (img.isNull())
            p.fillRect(r, QColor(0xEE, 0xEE, 0xEE));
        else
            p.drawImage(r, img);
    }
    p.restore();
    // The "×" at the top right, dimmed while posting.
    const QRect hitArea = removeRect(index);
    // Leaves 4 px to the cell's top and right edges: with right() at 107 the disc runs from 84 to
    // 104 in a cell that ends at 108.
    const QRectF disc(hitArea.right() - kRemove - 3, hitArea.top() + 4, kRemove, kRemove);
    p.save();
    p.setOpacity(m_posting ? 0.35 : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawEllipse(disc);
    const QPixmap x = lineIcon(LineIcon::Close, 14, Qt::white);
    p.drawPixmap(QPointF(disc.center().x() - 7, disc.center().y() - 7), x);
    p.restore();
}

void MomentsMediaGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < m_media.size(); ++i)
        paintItem(p, i, cellRect(i));
    if (m_showAdd) {
        const QRect r = cellRect(int(m_media.size()));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xF2, 0xF2));
        p.drawRoundedRect(QRectF(r), kCellRadius, kCellRadius);
        const int plus = std::min(40, r.width() / 2);
        // QRect::center() rounds down, to 53 in a 108 px cell. The + 1 puts a 40 px plus at 34,
        // with 34 px on either side.
        p.drawPixmap(r.center().x() - plus / 2 + 1, r.center().y() - plus / 2 + 1,
                     lineIcon(LineIcon::Plus, plus, QColor(0xB0, 0xB0, 0xB0)));
    }
}
