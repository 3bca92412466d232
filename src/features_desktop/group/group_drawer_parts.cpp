/*
 * Paints the group drawer's member grid by hand and builds the small pressable rows and tool
 * buttons that go with it. setMembers turns the member records into a flat tile list; painting,
 * hit testing and height all derive from that list through the same cell geometry, so a change to
 * cellSize or cellRect moves the drawing and the clicks together. Mouse events map a position to a
 * tile index, which drives the hover state and, on release, one of three signals. The rows and
 * tools leave pressing to Pressable: they lay out their labels and hand over the tap callback.
 */
#include "features_desktop/group/group_drawer_parts.h"

#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "features_desktop/group/group_icons.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace {

constexpr int kSquare = 52;  // avatar frame and action square
constexpr int kAvatar = 48;
constexpr int kNameGap = 6;
constexpr int kNameBox = 60;
constexpr int kNameHeight = 16;
constexpr int kBadge = 16;   // a 12 px star with 2 px inset
const QColor kOwnerBadge(0xFF, 0x98, 0x00);
const QColor kAdminBadge(0x2F, 0x80, 0xED);
const QColor kActionFill(0xF5, 0xF5, 0xF5);
const QColor kActionBorder(0xE3, 0xE3, 0xE3);
const QColor kActionIcon(0x66, 0x66, 0x66);
const QColor kName(0x33, 0x33, 0x33);

} // namespace

GroupMemberGrid::GroupMemberGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupMemberGrid"));
    // Without tracking, moves arrive only while a button is held, and the hover shade and cursor
    // would not follow the pointer.
    setMouseTracking(true);
    // paintEvent draws no background of its own; the white comes from this fill with the palette's
    // Window colour.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // No tiles exist yet, so this height is the two insets alone: 12 + 0 + 6 = 18.
    resize(300, heightForWidth(300));
    // A picture can finish loading after the grid was painted, so the signal asks for a repaint.
    // qOverload<> picks the update() without arguments.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, this, qOverload<>(&QWidget::update));
}

void GroupMemberGrid::setMembers(const QList<Json> &shown, bool manager)
{
    m_tiles.clear();
    for (const Json &m : shown) {
        // The label and the letter from one name: a friend's remark, else the member's.
        const QString name = avatarname::member(m, groupmembers::shownName(m));
        m_tiles.append({TileKind::Member, groupmembers::userId(m), name, groupmembers::firstPresent(m, {"avatar"}),
                        groupmembers::role(m), name});
    }
    // Action tiles carry no uid and no avatar name; their kind alone decides how they are painted
    // and which signal they send.
    m_tiles.append({TileKind::Add, std::nullopt, QStringLiteral("添加"), {}, 0, {}});
    if (manager)
        m_tiles.append({TileKind::Remove, std::nullopt, QStringLiteral("删除"), {}, 0, {}});
    // Both are indexes into the old list; if kept, they could point past the end of a shorter one.
    m_hover = m_pressed = -1;
    // A new tile count can add or drop a row without any resize, so the height is set here as well
    // as in resizeEvent.
    setFixedHeight(heightForWidth(width()));
    update();
}

void GroupMemberGrid::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The cells follow the width: so does the height.
    const int h = heightForWidth(width());
    // setFixedHeight causes another resizeEvent; with the width unchanged, that second pass finds
    // the height equal and the recursion ends.
    if (h != height())
        setFixedHeight(h);
}

// The columns share what the side insets and the four gaps leave: at width 300, (300 - 24 - 24) /
// 5 = 50.4 wide and 50.4 / 0.6 = 84 high. Dividing by a qreal keeps the fraction.
QSizeF GroupMemberGrid::cellSize(int width) const
{
    const qreal w = (width - 2 * kSideInset - (kColumns - 1) * kSpacing) / qreal(kColumns);
    return {w, w / 0.6};
}

// Rounds the tile count up to full rows and caps the grid, without the insets, at kMaxHeight. At
// width 300, 17 tiles make (17 + 4) / 5 = 4 rows and 4 * 84 + 3 * 6 = 354, cut to 330, so 348 in
// all; 15 tiles make 3 rows and 282. With no tiles, max keeps the gap count from going negative.
int GroupMemberGrid::heightForWidth(int w) const
{
    const int rows = (int(m_tiles.size()) + kColumns - 1) / kColumns;
    const qreal grid = rows * cellSize(w).height() + std::max(0, rows - 1) * kSpacing;
    return kTopInset + int(std::ceil(std::min<qreal>(grid, kMaxHeight))) + kBottomInset;
}

QSize GroupMemberGrid::sizeHint() const { return {300, heightForWidth(300)}; }

QRect GroupMemberGrid::cellRect(int i) const
{
    const QSizeF cell = cellSize(width());
    const int row = i / kColumns, col = i % kColumns;
    // Fractions become whole pixels only here, at the end, so rounding does not add up across the
    // columns.
    return QRectF(kSideInset + col * (cell.width() + kSpacing), kTopInset + row * (cell.height() + kSpacing),
                  cell.width(), cell.height())
        .toAlignedRect();
}

int GroupMemberGrid::tileAt(const QPoint &pos) const
{
    // Only what shows: the cut part of a fourth row takes no clicks.
    if (pos.y() >= height() - kBottomInset)
        return -1;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const QRect cell = cellRect(i);
        // The clickable area is the square with its name, 52 + 6 + 16 = 74 px high, not the whole
        // cell; a position between tiles gives -1.
        const QRect square(cell.center().x() - kSquare / 2, cell.top(), kSquare, kSquare + kNameGap + kNameHeight);
        if (square.contains(pos))
            return i;
    }
    return -1;
}

void GroupMemberGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Cuts at the same line as tileAt. At width 300 a fourth row starts at 12 + 3 * 90 = 282 and
    // the cut is at 342, so its squares show whole but their names hardly at all.
    p.setClipRect(QRect(0, 0, width(), height() - kBottomInset));
    QFont nameFont = font();
    nameFont.setPixelSize(12);
    const QSizeF cell = cellSize(width());
    // A name may run into the gaps beside its cell but not into the next name: at width 300,
    // min(60, 50.4 + 6) gives 56.
    const int nameWidth = int(std::min<qreal>(kNameBox, cell.width() + kSpacing));
    for (int i = 0; i < m_tiles.size(); ++i) {
        const Tile &t = m_tiles[i];
        const QRect c = cellRect(i);
        const QRectF square(c.center().x() - kSquare / 2.0, c.top(), kSquare, kSquare);
        if (t.kind == TileKind::Member) {
            QPainterPath frame;
            frame.addRoundedRect(square, 10, 10);
            p.fillPath(frame, Qt::white);
            // Two pixels less on each side leave the white frame visible round a 48 px picture.
            AvatarPictureCache::instance().paint(p, square.adjusted(2, 2, -2, -2).toRect(), t.avatarName, t.avatar);
            if (t.role == groupmembers::kOwner || t.role == groupmembers::kAdmin) {
                const QRectF badge(square.right() - kBadge, square.top(), kBadge, kBadge);
                p.setPen(QPen(Qt::white, 1));
                p.setBrush(t.role == groupmembers::kOwner ? kOwnerBadge : kAdminBadge);
                // Moved in by half a pixel, the 1 px outline falls on whole pixels and stays
                // inside the badge.
                p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                p.drawPixmap(badge.adjusted(2, 2, -2, -2).toRect(), groupIcon(GroupIcon::Star, 12, Qt::white));
            }
        } else {
            p.setPen(QPen(kActionBorder, 1));
            p.setBrush(kActionFill);
            p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            // Only action tiles get a hover shade; a member tile changes just the cursor.
            if (i == m_hover) {
                p.setPen(Qt::NoPen);
                p.setBrush(Theme::color(Theme::kHoverShade));
                p.drawRoundedRect(square, 10, 10);
            }
            const QPixmap icon = t.kind == TileKind::Add ? lineIcon(LineIcon::Plus, 26, kActionIcon)
                                                         : groupIcon(GroupIcon::Minus, 26, kActionIcon);
            p.drawPixmap(QPointF(square.center().x() - 13, square.center().y() - 13), icon);
        }
        p.setFont(nameFont);
        // Set again for each tile, since the branches above can leave a white pen, a grey one or
        // none.
        p.setPen(kName);
        const QRect nameRect(c.center().x() - nameWidth / 2, c.top() + kSquare + kNameGap, nameWidth, kNameHeight);
        p.drawText(nameRect, Qt::AlignCenter, showntext::elided(p.fontMetrics(), t.name, Qt::ElideRight, nameWidth));
    }
}

// Takes -1 for no tile. The early return keeps moves within one tile from repainting the grid. A
// member without a uid keeps the arrow cursor, in step with mouseReleaseEvent, which sends nothing
// for it.
void GroupMemberGrid::setHover(int tile)
{
    if (tile == m_hover)
        return;
    m_hover = tile;
    const bool clickable = tile >= 0 && (m_tiles[tile].kind != TileKind::Member || m_tiles[tile].uid);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void GroupMemberGrid::mouseMoveEvent(QMouseEvent *e) { setHover(tileAt(e->position().toPoint())); }

void GroupMemberGrid::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    setHover(-1);
}

void GroupMemberGrid::mousePressEvent(QMouseEvent *e)
{
    // Remembers where a left press began; a press of another button clears it.
    m_pressed = e->button() == Qt::LeftButton ? tileAt(e->position().toPoint()) : -1;
}

// A click counts only when the left button goes down and up on the same tile, so dragging off a
// tile cancels it.
void GroupMemberGrid::mouseReleaseEvent(QMouseEvent *e)
{
    const int tile = tileAt(e->position().toPoint());
    // Cleared before the checks, so that an abandoned press does not linger.
    const int pressed = std::exchange(m_pressed, -1);
    if (e->button() != Qt::LeftButton || tile < 0 || tile != pressed)
        return;
    // A copy: a connected slot may call setMembers, which clears m_tiles while this handler still
    // runs.
    const Tile t = m_tiles[tile];
    if (t.kind == TileKind::Add)
        emit addClicked();
    else if (t.kind == TileKind::Remove)
        emit removeClicked();
    else if (t.uid)
        emit memberClicked(*t.uid);
}

QLabel *drawerChevron(QWidget *parent)
{
    auto *chevron = new QLabel(parent);
    chevron->setPixmap(groupIcon(GroupIcon::Chevron, 16, QColor(0xB0, 0xB0, 0xB0)));
    chevron->setFixedSize(16, 16);
    return chevron;
}

DrawerChevronRow::DrawerChevronRow(const QString &title, int verticalMargin, std::function<void()> onTap, QWidget *parent)
    : Pressable(parent)
{
    setBackground(Qt::white);
    setHoverShade(QColor(0xF5, 0xF5, 0xF5));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, verticalMargin, 16, verticalMargin);
    row->setSpacing(4);
    m_title = new QLabel(title, this);
    // Plain text keeps QLabel from reading markup in a title as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:13px;font-weight:500;"));
    row->addWidget(m_title);
    row->addStretch(1);
    m_trailing = new QLabel(this);
    m_trailing->setTextFormat(Qt::PlainText);
    m_trailing->setStyleSheet(QStringLiteral("color:#999999;font-size:13px;"));
    // Hidden until it has text; a hidden label takes neither width nor spacing in the layout.
    m_trailing->hide();
    row->addWidget(m_trailing);
    row->addWidget(drawerChevron(this));
    setOnTap(std::move(onTap));
}

void DrawerChevronRow::setTrailingText(const QString &text)
{
    m_trailing->setText(text);
    m_trailing->setVisible(!text.isEmpty());
}

DrawerToolItem::DrawerToolItem(const QPixmap &icon, const QString &label, std::function<void()> onTap, QWidget *parent)
    : Pressable(parent), m_label(label)
{
    setObjectName(QStringLiteral("DrawerToolItem"));
    setCursor(Qt::PointingHandCursor);
    setRadius(8);
    setHoverShade(Theme::color(Theme::kHoverShade));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(10, 6, 10, 6);
    col->setSpacing(4);
    auto *iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon);
    iconLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(iconLabel, 0, Qt::AlignHCenter);
    auto *text = new QLabel(label, this);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color:#333333;font-size:12px;"));
    col->addWidget(text);
    setOnTap(std::move(onTap));
}
