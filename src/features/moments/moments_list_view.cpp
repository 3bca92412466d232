/*
 * Turns the controller's state into a flat list of rows: space for the header, an optional banner,
 * the cards or one state message, and a footer. The view is its own delegate, so the base list
 * calls back here for keys, heights, painting and taps, which look the row up in m_rows and a
 * card's moment in the controller. Rows hold positions, not moments, so refreshRows() must follow
 * a change of that list. Measuring, painting and hit testing share cached card layouts. Scrolling
 * moves the header and, near the end, asks the controller for more.
 */
#include "features/moments/moments_list_view.h"

#include "core/media/image_decoder.h"
#include "core/store/friend_store.h"
#include "features/moments/moment_media_views.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/collapsing_cover_header.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/spinner_arc.h"
#include "widgets/theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace {

constexpr int kBannerHeight = 56;
constexpr int kStateHeight = 220;
constexpr int kFooterHeight = 48;
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kLightGrey(0xBD, 0xBD, 0xBD);

// 99 is still printed as a number, 100 becomes "99+", which bounds the width of the badge.
QString bannerCount(int n) { return n > 99 ? QStringLiteral("99+") : QString::number(n); }

} // namespace

MomentsListView::MomentsListView(MomentsController *controller, CollapsingCoverHeader *header, Options options, QWidget *parent)
    : TouchListView(0.0, parent), m_c(controller), m_header(header), m_options(options)
{
    setObjectName(QStringLiteral("MomentsListView"));
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Theme::color(Theme::kPageBackground));
    pal.setColor(QPalette::Base, Theme::color(Theme::kPageBackground));
    viewport()->setPalette(pal);
    setPalette(pal);
    setFrameShape(QFrame::NoFrame);
    VirtualListOptions lazy;
    lazy.estimatedRowHeight = 260;
    setOptions(lazy);
    setPullToRefresh(true);
    m_clock.start();
    // The timer merely asks for a repaint 20 times a second; the spinner's angle comes from
    // m_clock, so a late tick does not slow the turning.
    m_spin.setInterval(50);
    connect(&m_spin, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    // Pictures and avatars arrive after the cards were first painted, so each arrival repaints the
    // viewport. No row is measured again for it.
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, viewport(), qOverload<>(&QWidget::update));
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
    connect(this, &VirtualListView::visibleRowsChanged, this, &MomentsListView::checkPaging);
    // Cards print friends by their remarks: a remark set or changed lays them out again.
    connect(&FriendStore::instance(), &FriendStore::changed, this, [this] {
        // Dropping the layouts comes first, so that the rows are then measured from new ones. The
        // call names the base class because the version here takes no range and would rebuild
        // m_rows instead.
        m_layouts.clear();
        VirtualListView::refreshRows(0, int(m_rows.size()));
        viewport()->update();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        m_header->setScrollOffset(v);
        m_c->userScrolled();
    });
    // The rows are filled before the view becomes its own delegate, so callbacks that index m_rows
    // find them ready.
    refreshRows();
    setDelegate(this);
    SharedElements::registerProvider(viewport(), [this](const QString &tag) { return imageSpot(tag); });
}

// Finds where the picture named by a tag is on screen, in viewport coordinates. A tag is a card's
// prefix followed by the picture's index, so a prefix followed by "2" means images[2] of that
// card. Nothing is returned when no visible card has such a cell.
std::optional<SharedElementSpot> MomentsListView::imageSpot(const QString &tag)
{
    // Cells under the header are out of sight.
    const int top = viewport()->mapFrom(m_header->parentWidget(), QPoint(0, m_header->geometry().bottom() + 1)).y();
    // QRect::bottom() is the last row inside the header, hence the + 1 above: a header at y 0 with
    // height 88 ends at 87, and the shown area starts at 88. A header taller than the viewport
    // gives height 0, not a negative one.
    const QRect shown(0, top, viewport()->width(), std::max(0, viewport()->height() - top));
    // Null once the moment is gone; no listed card then matches it and the first fitting cell is
    // used.
    const MomentRef tapped = m_lastTapped.lock();
    std::optional<SharedElementSpot> found;
    for (const VisibleRow &v : visibleRows()) {
        if (kindOf(v.row) != RowKind::Card)
            continue;
        const MomentRef &m = m_c->moments()[m_rows[v.row].moment];
        const QString prefix = MomentCardLayout::tagPrefix(*m, m_options.card.userPagePrefix);
        if (!tag.startsWith(prefix))
            continue;
        bool ok = false;
        // The whole remainder must be a number, otherwise ok is false and the cell stays empty,
        // which skips this card.
        const int i = QStringView(tag).mid(prefix.size()).toInt(&ok);
        const MomentCardLayout *l = cardLayout(v.row);
        const QRect cell = ok && l ? l->gridCell(i).translated(rowRect(v.row).topLeft()) : QRect();
        // A cell that is partly covered by the header still counts; one wholly outside the shown
        // area does not.
        if (cell.isEmpty() || !shown.intersects(cell))
            continue;
        const SharedElementSpot spot{cell,
                                     MomentImagesGrid::showsPicture(m->images[i], cell.size(),
                                                                    MomentCardLayout::trustOf(*m, m_options.card.myUid)),
                                     SharedElementFlight::kCellRadius};
        // Two cards can share a prefix (one name, one time text): the tapped card wins.
        if (m == tapped)
            return spot;
        if (!found)
            found = spot;
    }
    return found;
}

void MomentsListView::setUnread(int unread)
{
    if (unread == m_unread)
        return;
    m_unread = unread;
    refreshRows();
}

// Rebuilds the rows from the controller's state. With the banner on, 2 unread and three moments,
// row 0 is the header, 1 the banner, 2 to 4 the cards for moments 0 to 2, and 5 the footer. While
// there are moments, an error gets no row.
void MomentsListView::refreshRows()
{
    m_rows.clear();
    m_rows.append({RowKind::Header});
    if (m_options.banner && m_unread >= 1)
        m_rows.append({RowKind::Banner});
    const QList<MomentRef> &moments = m_c->moments();
    if (moments.isEmpty()) {
        if (m_c->isInitialLoading())
            m_rows.append({RowKind::Loading});
        else if (m_c->error())
            m_rows.append({RowKind::Error});
        else
            m_rows.append({RowKind::Empty});
    }
    for (int i = 0; i < moments.size(); ++i)
        m_rows.append({RowKind::Card, i});
    m_rows.append({RowKind::Footer});
    const bool spinning = (moments.isEmpty() && m_c->isInitialLoading()) || m_c->isLoadingMore();
    // Starting a running QTimer restarts its interval, so frequent refreshes could hold back the
    // tick; hence the isActive() test.
    if (spinning && !m_spin.isActive())
        m_spin.start();
    else if (!spinning)
        m_spin.stop();
    reload();
    // Cards that all fit on the screen give nothing to scroll, so paging is checked here as well
    // as when the visible rows change.
    checkPaging();
}

// Searches the rows instead of computing an offset, since the first card is at row 1 or 2
// depending on the banner. Gives -1 for a moment that is not listed.
int MomentsListView::rowOfMoment(qint64 id) const
{
    const QList<MomentRef> &moments = m_c->moments();
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].kind == RowKind::Card && moments[m_rows[r].moment]->id == id)
            return r;
    return -1;
}

int MomentsListView::firstCardRow() const
{
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].kind == RowKind::Card)
            return r;
    return -1;
}

QString MomentsListView::rowKey(int row) const
{
    const Row &r = m_rows[row];
    switch (r.kind) {
    case RowKind::Header:
        return QStringLiteral("header");
    case RowKind::Banner:
        return QStringLiteral("banner");
    case RowKind::Loading:
        return QStringLiteral("loading");
    case RowKind::Error:
        return QStringLiteral("error");
    case RowKind::Empty:
        return QStringLiteral("empty");
    case RowKind::Footer:
        return QStringLiteral("footer");
    case RowKind::Card:
        break;
    }
    // The key follows the content, so a card whose content key changes is a different row to the
    // base list, while rowPlaceKey() stays the same for that moment.
    return MomentCardLayout::contentKey(*m_c->moments()[r.moment]);
}

QString MomentsListView::rowPlaceKey(int row) const
{
    const Row &r = m_rows[row];
    // A card is its moment, whatever was liked or said on it since.
    return r.kind == RowKind::Card ? QStringLiteral("m") + QString::number(m_c->moments()[r.moment]->id) : rowKey(row);
}

// The cache owns the layout, so the pointer is for immediate use: a later insert may evict it and
// a changed remark clears them all. Null for rows that are not cards.
const MomentCardLayout *MomentsListView::cardLayout(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind != RowKind::Card)
        return nullptr;
    const int width = viewport()->width();
    const MomentMock &m = *m_c->moments()[m_rows[row].moment];
    // The width is part of the key because the same text wraps differently at another width; after
    // a resize the old entry is simply not found.
    const QString key = MomentCardLayout::contentKey(m) + u'@' + QString::number(width);
    if (MomentCardLayout *l = m_layouts.object(key))
        return l;
    auto *l = new MomentCardLayout(m, width, m_options.card);
    m_layouts.insert(key, l);
    return l;
}

int MomentsListView::measureRow(int row, int width)
{
    switch (m_rows[row].kind) {
    case RowKind::Header:
        return CollapsingCoverHeader::kListSpace;
    case RowKind::Banner:
        return kBannerHeight;
    case RowKind::Loading:
    case RowKind::Error:
    case RowKind::Empty:
        return kStateHeight;
    case RowKind::Footer:
        return kFooterHeight;
    case RowKind::Card:
        break;
    }
    const MomentMock &m = *m_c->moments()[m_rows[row].moment];
    // Built exactly as in cardLayout(), so a card measured at the viewport's width is painted and
    // hit-tested with the same layout.
    const QString key = MomentCardLayout::contentKey(m) + u'@' + QString::number(width);
    if (MomentCardLayout *l = m_layouts.object(key))
        return l->height();
    auto *l = new MomentCardLayout(m, width, m_options.card);
    // The height is read before the insert, because from then on the cache owns the layout and may
    // delete it.
    const int h = l->height();
    m_layouts.insert(key, l);
    return h;
}

// The pill relative to its row's top left, used for painting and for taps. The sum is padding,
// bell, gap, text, gap, badge, padding: with a text of 112 and a badge of 20 it is 192, so in a
// row 400 wide the pill starts at x 104.
QRect MomentsListView::bannerPill(int width) const
{
    const QFont bold = pixelFont(14, QFont::DemiBold);
    const int textW = QFontMetrics(bold).horizontalAdvance(QStringLiteral("你收到了一条动态"));
    const int badgeW = std::max(20, QFontMetrics(pixelFont(11)).horizontalAdvance(bannerCount(m_unread)) + 10);
    const int w = 14 + 18 + 6 + textW + 8 + badgeW + 14;
    return QRect((width - w) / 2, 10, w, 36);
}

QString MomentsListView::bannerText() const
{
    return m_options.banner && m_unread >= 1 ? bannerCount(m_unread) : QString();
}

// Painting passes the row's place in the viewport, the tap test a rectangle at the origin. The
// button ends 186 below the row's top, inside the 220 of kStateHeight.
QRect MomentsListView::emptyButton(const QRect &rect) const
{
    return QRect(rect.center().x() - 50, rect.top() + 150, 100, 36);
}

QString MomentsListView::stateText() const
{
    for (const Row &r : m_rows) {
        if (r.kind == RowKind::Loading)
            return QStringLiteral("加载中...");
        if (r.kind == RowKind::Error)
            return m_c->error().value_or(QString());
        if (r.kind == RowKind::Empty)
            return QStringLiteral("还没有动态");
    }
    return QString();
}

// Follows the same conditions as the painted footer; "spinner" is a marker for the turning arc and
// is not drawn as text.
QString MomentsListView::footerText() const
{
    if (m_c->isLoadingMore())
        return QStringLiteral("spinner");
    if (!m_c->hasMore() && !m_c->moments().isEmpty())
        return QStringLiteral("没有更多了");
    return QString();
}

void MomentsListView::paintSpinner(QPainter &p, const QPoint &centre, int radius) const
{
    paintSpinnerArc(p, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 2.2, m_clock.elapsed());
}

void MomentsListView::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    switch (r.kind) {
    case RowKind::Header:
        m_header->paintOverhang(p, rect);
        return;
    case RowKind::Banner: {
        const QRect pill = bannerPill(rect.width()).translated(rect.topLeft());
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The shadow is three rings, widest first, with alpha 6, 12 and 18. They overlap, so it is
        // darkest next to the pill, and the + 1 on top and bottom shifts it down by one pixel.
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 6 * (4 - i)));
            p.drawRoundedRect(QRectF(pill).adjusted(-i, -i + 1, i, i + 1), 18 + i, 18 + i);
        }
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1));
        // The outline is centred on its path, so the half-pixel inset puts a pen of width 1 onto
        // whole pixels.
        p.drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        // The steps from here must add up to the width in bannerPill(): 14 of padding, then 24 for
        // the bell of 18 and its gap of 6, then the text and a gap of 8.
        int x = pill.left() + 14;
        p.drawPixmap(x, pill.center().y() - 9, lineIcon(LineIcon::Bell, 18, QColor(0x42, 0x42, 0x42)));
        x += 24;
        const QFont bold = pixelFont(14, QFont::DemiBold);
        p.setFont(bold);
        p.setPen(QColor(0x21, 0x21, 0x21));
        const int textW = QFontMetrics(bold).horizontalAdvance(QStringLiteral("你收到了一条动态"));
        p.drawText(QRect(x, pill.top(), textW, pill.height()), Qt::AlignVCenter, QStringLiteral("你收到了一条动态"));
        x += textW + 8;
        const QRect badge(x, pill.center().y() - 10, pill.right() - 14 - x, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF4, 0x43, 0x36));
        p.drawRoundedRect(QRectF(badge), 10, 10);
        p.setPen(Qt::white);
        p.setFont(pixelFont(11, QFont::DemiBold));
        p.drawText(badge, Qt::AlignCenter, bannerCount(m_unread));
        p.restore();
        return;
    }
    case RowKind::Loading:
        paintSpinner(p, QPoint(rect.center().x(), rect.top() + 80), 10);
        p.setFont(pixelFont(13));
        p.setPen(kGrey);
        p.drawText(QRect(rect.left(), rect.top() + 100, rect.width(), 24), Qt::AlignCenter, QStringLiteral("加载中..."));
        return;
    case RowKind::Error:
        p.setFont(pixelFont(14));
        p.setPen(kGrey);
        p.drawText(QRect(rect.left(), rect.top() + 80, rect.width(), 40), Qt::AlignCenter, m_c->error().value_or(QString()));
        return;
    case RowKind::Empty: {
        // An empty box.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kLightGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(rect.center().x(), rect.top() + 70);
        p.drawRect(QRectF(c.x() - 26, c.y() - 10, 52, 34));
        p.drawLine(QPointF(c.x() - 26, c.y() - 10), QPointF(c.x() - 34, c.y() - 22));
        p.drawLine(QPointF(c.x() + 26, c.y() - 10), QPointF(c.x() + 34, c.y() - 22));
        p.drawLine(QPointF(c.x() - 10, c.y() + 4), QPointF(c.x() + 10, c.y() + 4));
        p.restore();
        p.setFont(pixelFont(14));
        p.setPen(kGrey);
        p.drawText(QRect(rect.left(), rect.top() + 110, rect.width(), 24), Qt::AlignCenter, QStringLiteral("还没有动态"));
        if (m_options.emptyPublish) {
            p.setFont(pixelFont(15));
            p.setPen(Theme::color(Theme::kGreen));
            p.drawText(emptyButton(rect), Qt::AlignCenter, QStringLiteral("去发一条"));
        }
        return;
    }
    case RowKind::Footer:
        // Loading wins over the end text. With more pages to come and no load running, the footer
        // stays blank.
        if (m_c->isLoadingMore()) {
            paintSpinner(p, rect.center(), 8);
        } else if (!m_c->hasMore() && !m_c->moments().isEmpty()) {
            p.setFont(pixelFont(13));
            p.setPen(kLightGrey);
            p.drawText(rect, Qt::AlignCenter, QStringLiteral("没有更多了"));
        }
        return;
    case RowKind::Card:
        break;
    }
    const MomentRef &m = m_c->moments()[r.moment];
    if (const MomentCardLayout *l = cardLayout(row))
        l->paint(p, rect.topLeft(), *m, m_c->isLikeInFlight(m->id));
}

// `local` is relative to the row's top left. Receivers may change the list and so rebuild m_rows,
// which is why `r` is not used after a signal has been emitted.
void MomentsListView::rowTapped(int row, const QPoint &local)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const Row &r = m_rows[row];
    switch (r.kind) {
    case RowKind::Header: {
        // The frame runs round the picture, so it counts twice. The place is worked out from the
        // row's right edge, as the avatar scrolls with this row.
        const int side = CollapsingCoverHeader::kAvatar + 2 * CollapsingCoverHeader::kAvatarFrame;
        const QRect avatar(viewport()->width() - CollapsingCoverHeader::kAvatarRight - side, CollapsingCoverHeader::kAvatarTop,
                           side, side);
        if (avatar.contains(local) && m_header->avatarShown())
            emit avatarTapped();
        return;
    }
    case RowKind::Banner:
        if (bannerPill(viewport()->width()).contains(local))
            emit bannerTapped();
        return;
    case RowKind::Error:
        emit errorTapped();
        return;
    case RowKind::Empty:
        if (m_options.emptyPublish && emptyButton(QRect(QPoint(0, 0), rowRect(row).size())).contains(local))
            emit publishTapped();
        return;
    case RowKind::Loading:
    case RowKind::Footer:
        return;
    case RowKind::Card:
        break;
    }
    // A copy of the shared pointer, not a reference into the list: the moment stays alive if a
    // receiver replaces the list during the signal.
    const MomentRef m = m_c->moments()[r.moment];
    const MomentCardLayout *l = cardLayout(row);
    if (!l)
        return;
    const MomentCardHit hit = l->hitAt(local);
    switch (hit.kind) {
    case MomentCardHit::Kind::User:
        emit userTapped(hit.userId, hit.name);
        break;
    case MomentCardHit::Kind::Image:
        // Remembered before the signal, so imageSpot() can already prefer this card if the opened
        // page asks for the picture's place.
        m_lastTapped = m;
        emit imageTapped(m, hit.index);
        break;
    case MomentCardHit::Kind::Video:
        emit videoTapped(m);
        break;
    case MomentCardHit::Kind::Like:
        emit likeTapped(m->id);
        break;
    case MomentCardHit::Kind::Comment:
        // No comment is passed, so this starts a new comment; a tap on a comment line passes that
        // comment and makes it a reply.
        emit commentTapped(m->id, std::nullopt);
        break;
    case MomentCardHit::Kind::Delete:
        emit deleteTapped(m->id);
        break;
    case MomentCardHit::Kind::CommentLine:
        if (hit.index >= 0 && hit.index < m->comments.size())
            emit commentTapped(m->id, m->comments[hit.index]);
        break;
    case MomentCardHit::Kind::None:
        break;
    }
}

// Asks for the next page once one of the last three cards is visible: with 20 moments that is card
// 17, 18 or 19. With three or fewer, any visible card is enough. An empty list never asks.
void MomentsListView::checkPaging()
{
    const int n = int(m_c->moments().size());
    if (n == 0)
        return;
    // The visible rows can still be those from before m_rows became shorter, so the row number is
    // tested before it is used. One request is enough, hence the return.
    for (const VisibleRow &v : visibleRows())
        if (v.row < m_rows.size() && m_rows[v.row].kind == RowKind::Card && m_rows[v.row].moment >= n - 3) {
            m_c->scheduleLoadMore();
            return;
        }
}

QString MomentsListView::toolTipAt(const QPoint &pos)
{
    const int row = rowAt(pos.y());
    if (row < 0 || kindOf(row) != RowKind::Card)
        return {};
    const MomentCardLayout *l = cardLayout(row);
    if (!l)
        return {};
    // `pos` is in viewport coordinates while the layout expects them relative to the card, so the
    // row's origin is subtracted.
    switch (l->hitAt(pos - rowRect(row).topLeft()).kind) {
    case MomentCardHit::Kind::Like:
        return QStringLiteral("赞");
    case MomentCardHit::Kind::Comment:
        return QStringLiteral("评论");
    default:
        return {};
    }
}

bool MomentsListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        // Hides a tip left from a button when the pointer now rests elsewhere. The event counts as
        // handled either way and does not reach the base class.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return TouchListView::viewportEvent(event);
}

void MomentsListView::showEvent(QShowEvent *event)
{
    TouchListView::showEvent(event);
    // Lays the rows out again for the state the view is shown in; m_rows itself stays as
    // refreshRows() last built it.
    reload();
}
