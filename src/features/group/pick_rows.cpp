/*
 * Paints people as rows in lettered sections, each with a round tick, and reports taps by id; it
 * also builds the app-bar button with a busy ring. The list does not change its own ticks:
 * rowTapped emits toggled, and the owner answers with setTicked. Section starts and ends are
 * worked out from neighbouring entries, and measuring, painting and hit testing share that rule,
 * so they have to change together. Heights are computed once in setEntries and read from there
 * afterwards.
 */
#include "features/group/pick_rows.h"

#include "core/store/avatar_names.h"
#include "utils/bidi.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/pixel_font.h"
#include "widgets/spinner.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace mobile {

namespace {

const QColor kHeaderBg(0xF5, 0xF5, 0xF5);
const QColor kHeaderText(0x88, 0x88, 0x88);
const QColor kName(0x1A, 0x1A, 0x1A);
const QColor kDivider(0xE5, 0xE5, 0xE5);
const QColor kPressShade(0, 0, 0, 0x0D);
const QColor kRing(0xBD, 0xBD, 0xBD);
constexpr int kLeft = 16;
constexpr int kGap = 12;

} // namespace

void paintRoundTick(QPainter &p, const QRectF &r, bool ticked, const QColor &fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
        // The check's stroke grows with the disc: 22 wide gives 22 / 11 = 2, and anything under
        // 16.5 is held at 1.5.
        p.setPen(QPen(Qt::white, std::max(1.5, r.width() / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.27, r.center().y()),
                                  QPointF(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68),
                                  QPointF(r.left() + r.width() * 0.74, r.top() + r.height() * 0.34)}));
    } else {
        p.setPen(QPen(kRing, 1.5));
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so half of the 1.5 pen is taken off each side to keep
        // the ring inside r.
        p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    p.restore();
}

PickRows::PickRows(const Style &style, QWidget *parent) : TouchListView(0, parent), m_style(style)
{
    setObjectName(QStringLiteral("PickRows"));
    setDelegate(this);
    // A picture that arrives later needs a repaint but no new layout, since row heights do not
    // depend on it.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

bool PickRows::startsGroup(int row) const
{
    // Only the row directly above is compared, so a letter that returns further down in unsorted
    // entries opens another section. Row 0 answers true without reading m_entries.
    return row == 0 || (row > 0 && row < m_entries.size() && m_entries[row].letter != m_entries[row - 1].letter);
}

bool PickRows::endsGroup(int row) const { return row + 1 >= m_entries.size() || startsGroup(row + 1); }

void PickRows::setEntries(QList<Entry> entries)
{
    m_entries = std::move(entries);
    m_heights.clear();
    m_heights.reserve(m_entries.size());
    double y = 0;
    for (int i = 0; i < m_entries.size(); ++i) {
        // Offsets are summed unrounded and each height is the difference of two rounded offsets,
        // so half-pixel dividers do not add up to a drift. With the default style and one letter,
        // the offsets 0, 76.5, 129 and 181.5 give heights of 77, 52 and 53.
        const double top = y;
        y += (startsGroup(i) ? m_style.header : 0) + m_style.row + m_style.divider
             + (endsGroup(i) ? m_style.sectionGap : 0);
        m_heights.append(int(std::lround(y)) - int(std::lround(top)));
    }
    reload();
}

void PickRows::setTicked(QSet<qint64> ids)
{
    if (ids == m_ticked)
        return;
    m_ticked = std::move(ids);
    viewport()->update();
}

// Adds up the same parts as setEntries but leaves them unrounded, so a result can differ from the
// painted header by a fraction of a pixel.
QList<QPair<QString, double>> PickRows::letterOffsets() const
{
    QList<QPair<QString, double>> out;
    double y = 0;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (startsGroup(i)) {
            bool known = false;
            for (const auto &o : out)
                known = known || o.first == m_entries[i].letter;
            if (!known)
                out.append({m_entries[i].letter, y});
            y += m_style.header;
        }
        y += m_style.row + m_style.divider + (endsGroup(i) ? m_style.sectionGap : 0);
    }
    return out;
}

int PickRows::rowOf(qint64 id) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id)
            return i;
    return -1;
}

void PickRows::tapRow(int row)
{
    jumpToIndex(row, 0);
    const QRect r = rowRect(row);
    // Measured up from the bottom to miss the header. With header 28, row 56 and gap 4, a lone
    // first row is 89 high, and the tap lands at 60, inside the body from 28 to 83.
    const QPoint at(r.center().x(), r.bottom() - m_style.row / 2);
    touchPress(at);
    touchRelease(at);
}

QString PickRows::rowKey(int row) const
{
    // The height belongs to the key because the same person's row changes height when it gains or
    // loses a header: "7:77" as the first row may become "7:52" as the second.
    return QString::number(m_entries[row].id) + QLatin1Char(':') + QString::number(m_heights[row]);
}

int PickRows::measureRow(int row, int) { return m_heights[row]; }

void PickRows::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    const Entry &e = m_entries[row];
    p.fillRect(rect, Qt::white);
    int top = rect.top();
    if (startsGroup(row)) {
        const QRect header(rect.left(), top, rect.width(), m_style.header);
        p.fillRect(header, kHeaderBg);
        p.setFont(pixelFont(13, QFont::Bold));
        p.setPen(kHeaderText);
        p.drawText(header.adjusted(kLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, e.letter);
        top += m_style.header;
    }
    const QRect body(rect.left(), top, rect.width(), m_style.row);
    // The shade covers only the body, the same area in which rowTapped accepts a tap.
    if (pressedRow() == row && m_interactive)
        p.fillRect(body, kPressShade);
    const int mark = m_style.mark;
    paintRoundTick(p, QRectF(body.left() + kLeft, body.top() + (m_style.row - mark) / 2.0, mark, mark),
                   m_ticked.contains(e.id), m_style.tick);
    const QRect avatar(body.left() + kLeft + mark + kGap, body.top() + (m_style.row - m_style.avatar) / 2,
                       m_style.avatar, m_style.avatar);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_style.avatarShadow) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawEllipse(QRectF(avatar).translated(0, 1.5).adjusted(-1, -1, 1, 1));
    }
    AvatarPictureCache::instance().paint(p, avatar, avatarname::person(e.id, e.name), e.avatar);
    // QRect::right() is the last pixel inside, hence the + 1. With the default style in a row at
    // 0, the avatar spans 50 to 85 and the text starts at 98.
    const int textX = avatar.right() + 1 + kGap;
    const int textW = std::max(0, body.right() - textX - 36);
    const QFont f = pixelFont(16);
    p.setFont(f);
    p.setPen(kName);
    p.drawText(QRect(textX, body.top(), textW, body.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(showntext::elided(QFontMetrics(f), e.name, Qt::ElideRight, textW)));
    // The divider, drawn as one light device pixel under the row.
    p.fillRect(QRectF(textX, body.bottom() + 1, rect.right() + 1 - textX, std::max(0.5, m_style.divider)), kDivider);
    // Placed from the bottom edge, since the rounded height can differ by a pixel from the sum of
    // the parts above it.
    if (m_style.sectionGap > 0 && endsGroup(row))
        p.fillRect(QRect(rect.left(), rect.bottom() + 1 - m_style.sectionGap, rect.width(), m_style.sectionGap),
                   kHeaderBg);
}

void PickRows::rowTapped(int row, const QPoint &local)
{
    if (!m_interactive || row < 0 || row >= m_entries.size())
        return;
    const int bodyTop = startsGroup(row) ? m_style.header : 0;
    // Header, divider and section gap do not pick anyone. With header 28, the first row of a
    // letter takes y from 28 up to, but not including, 28 + row.
    if (local.y() < bodyTop || local.y() >= bodyTop + m_style.row)
        return;
    emit toggled(m_entries[row].id);
}

BarActionButton::BarActionButton(const QString &widest, QWidget *parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("barAction"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(30);
    setFont(pixelFont(14));
    setFixedWidth(QFontMetrics(font()).horizontalAdvance(widest) + 20);
    m_ring = new Spinner(16, Qt::white, this, 2);
    m_ring->hide();
    setState(false, false);
}

void BarActionButton::setLabel(const QString &text)
{
    m_label = text;
    // While busy the text stays empty and the new label is only stored; setState shows it once the
    // work ends.
    setText(m_busy ? QString() : text);
}

void BarActionButton::setState(bool active, bool busy)
{
    m_busy = busy;
    setText(busy ? QString() : m_label);
    m_ring->setVisible(busy);
    setEnabled(active && !busy);
    // Busy keeps the green look although the button is disabled, so it differs from the grey of
    // having nothing to send.
    setStyleSheet(active || busy ? QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:6px;}")
                                 : QStringLiteral("QPushButton{background:#E0E0E0;color:#9E9E9E;border:none;border-radius:6px;}"));
}

void BarActionButton::resizeEvent(QResizeEvent *e)
{
    QPushButton::resizeEvent(e);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

QWidget *barActionHost(QPushButton *button)
{
    // Created without a parent, so the caller has to place it in one. From here on the host owns
    // the button.
    auto *host = new QWidget;
    auto *row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 12, 0);
    row->addWidget(button);
    button->setParent(host);
    return host;
}

} // namespace mobile
