/*
 * Lays out one chat message in the constructor, then paints it and answers hits from the same
 * stored rectangles. These count from the item's own top left corner: paint() shifts them by the
 * given offset, while hitTest() expects a point already in item coordinates. A system message
 * leaves the constructor early with just a time chip and its line, so m_bubble stays null and both
 * methods must test m_system before they use it.
 */
#include "features/chat/item/message_item.h"

#include "core/models/im_constants.h"
#include "features/chat/chat_icons.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_icons.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/repaint_area.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace mobile {

namespace {

constexpr int kChipPx = 11;
constexpr int kChipPadH = 8;
constexpr int kChipPadV = 3;
constexpr int kChipAbove = 6;   // above a separator
constexpr int kChipBelow = 6;   // between a separator and its row
constexpr int kSystemPad = 8;   // above and below a system row
constexpr int kSystemChipGap = 4;
constexpr int kStatusPx = 11;
constexpr int kBurnChipHeight = 16;
constexpr int kBurnIcon = 12;
constexpr int kBurnTextPx = 10;
const QColor kGreen(0x07, 0xC1, 0x60);
const QColor kGrey(0x99, 0x99, 0x99);
const QColor kAmber(0xFF, 0xA0, 0x00);
const QColor kRed(0xE5, 0x39, 0x35);

// Centres the chip: a 64 px text in a width of 360 gives 80 px with padding, from x = 140. The
// text is not cut, so one wider than the row starts at a negative x.
QRect chipRect(const QString &text, int width, int top)
{
    const QFontMetrics fm(pixelFont(kChipPx));
    const int w = fm.horizontalAdvance(text) + 2 * kChipPadH;
    return QRect((width - w) / 2, top, w, fm.height() + 2 * kChipPadV);
}

QColor withAlpha(QColor c, qreal alpha)
{
    // Scales the colour's own alpha instead of replacing it: a yellow at 35 % with a progress of
    // 0.5 is drawn at about 17 %.
    c.setAlphaF(std::clamp(alpha, 0.0, 1.0) * c.alphaF());
    return c;
}

} // namespace

int MessageItem::burnChipWidth(qint64 seconds)
{
    const QString label = QString::number(seconds) + u's';
    // Icon, 2 px gap, text and 1 px to spare: a 20 px label needs 12 + 2 + 20 + 1 = 35. paint()
    // starts the text at the same kBurnIcon + 2, so both must change together.
    return std::max(BurnChipWidth, kBurnIcon + 2 + QFontMetrics(pixelFont(kBurnTextPx, QFont::DemiBold)).horizontalAdvance(label) + 1);
}

MessageItem::MessageItem(const MessageModel &message, const Context &ctx) : m_msg(message), m_ctx(ctx)
{
    const int w = ctx.width;
    int y = 0;
    m_system = message.msgType == MessageType::System;
    if (m_system) {
        y = kSystemPad;
        if (!ctx.timeText.isEmpty()) {
            m_timeRect = chipRect(ctx.timeText, w, y);
            // QRect::bottom() is the last row inside, hence the + 1 here and below: a chip at top
            // 8 and 20 high has bottom 27, and the next free row is 28.
            y = m_timeRect.bottom() + 1 + kSystemChipGap;
        }
        m_systemLine = std::make_unique<BubbleSystem>(message.contentText(), w);
        m_systemRect = QRect(QPoint(0, y), m_systemLine->size());
        y = m_systemRect.bottom() + 1 + kSystemPad;
        m_height = y;
        return;
    }

    if (!ctx.timeText.isEmpty()) {
        m_timeRect = chipRect(ctx.timeText, w, kChipAbove);
        y = m_timeRect.bottom() + 1 + kChipBelow;
    }
    const int rowTop = y;
    m_own = message.fromUid == ctx.myUid;
    m_sender = messagerow::senderOf(message, ctx.conversation, ctx.myUid);
    m_delivery = messagerow::deliveryOf(message, ctx.conversation, ctx.myUid);
    // The notifier's current value wins over the number stored in the message when there is a
    // notifier.
    m_burnLeft = message.burnLeftNotifier ? message.burnLeftNotifier.value() : message.burnLeft;

    const int contentTop = rowTop + RowPad;
    const int tickTop = contentTop + (AvatarSize - TickSize) / 2;
    int colLeft = 0, colRight = w;
    if (m_own) {
        // An own message is laid out from the right edge inwards, another's from the left. While
        // selecting, the tick takes the outer edge and pushes the avatar and the column inwards.
        int right = w;
        if (ctx.selecting) {
            m_tickRect = QRect(w - TickInset - TickSize, tickTop, TickSize, TickSize);
            right = m_tickRect.left();
        }
        m_avatarRect = QRect(right - AvatarMargin - AvatarSize, contentTop, AvatarSize, AvatarSize);
        colRight = m_avatarRect.left() - AvatarMargin;
        colLeft = std::max(0, colRight - int(w * ColumnRatio));
    } else {
        int left = 0;
        if (ctx.selecting) {
            m_tickRect = QRect(TickInset, tickTop, TickSize, TickSize);
            left = m_tickRect.right() + 1;
        }
        m_avatarRect = QRect(left + AvatarMargin, contentTop, AvatarSize, AvatarSize);
        colLeft = m_avatarRect.right() + 1 + AvatarMargin + AvatarGap;
        colRight = std::min(w, colLeft + int(w * ColumnRatio));
    }
    // MinFrame wins over the column's width, so on a very narrow page the frame may be wider than
    // its column.
    const int frameMax = std::max(MinFrame, std::min(int(w * FrameRatio), colRight - colLeft));
    // At least the 24 px box, wide enough for the longest count this message shows.
    const int chipWidth = burnChipWidth(std::max<qint64>(m_burnLeft, message.burnSeconds()));
    // Below one second there is no chip: the bubble gets the whole width and m_burnRect stays
    // empty, which paint() takes as nothing to draw.
    const int chip = m_burnLeft >= 1 ? chipWidth + BurnChipGap : 0;
    // The chip's room is taken off before the bubble is built, so that both fit side by side
    // within frameMax as long as MinFrame does not step in.
    m_bubble = makeBubble(message, m_own, std::max(MinFrame, frameMax - chip));
    const QSize bs = m_bubble->size();
    if (message.replyTo && !message.replyTo->isEmpty())
        m_quote = std::make_unique<BubbleReply>(*message.replyTo, m_own, frameMax);
    // A quote stretches the frame to its full width even over a short bubble; without one the
    // frame fits the bubble and its chip.
    const int frameW = std::max(MinFrame, m_quote ? frameMax : bs.width() + chip);
    const int frameX = m_own ? colRight - frameW : colLeft;

    int cy = contentTop;
    if (m_quote) {
        m_quoteRect = QRect(QPoint(frameX, cy), m_quote->size());
        cy = m_quoteRect.bottom() + 1 + QuoteGap;
    }
    // An own bubble keeps to the frame's right edge: a frame at 100, 200 wide, puts an 80 px
    // bubble at 220. The chip then goes on the inner side.
    const int bx = m_own ? frameX + frameW - bs.width() : frameX;
    m_bubbleRect = QRect(QPoint(bx, cy), bs);
    if (chip) {
        const int chipX = m_own ? bx - BurnChipGap - chipWidth : m_bubbleRect.right() + 1 + BurnChipGap;
        m_burnRect = QRect(chipX, cy + (bs.height() - kBurnChipHeight) / 2, chipWidth, kBurnChipHeight);
    }
    cy = m_bubbleRect.bottom() + 1;
    // Spans quote and bubble but not the status line below, so hitTest() reports the status as
    // part of the row.
    m_frameRect = QRect(frameX, contentTop, frameW, cy - contentTop);

    if (m_delivery != messagerow::Delivery::None) {
        const QFontMetrics fm(pixelFont(kStatusPx));
        // At least 14 px high, the size of the error mark drawn for a failed message.
        m_statusRect = QRect(colLeft, cy + StatusGap, colRight - colLeft, std::max(fm.height(), 14));
        cy = m_statusRect.bottom() + 1;
    }
    // The lower of column and avatar ends the row, so a one-line bubble cannot cut the avatar off.
    const int bottom = std::max(cy, m_avatarRect.bottom() + 1) + RowPad;
    // Starts below the time chip, which therefore takes no selection tint and answers no hit.
    m_rowRect = QRect(0, rowTop, w, bottom - rowTop);
    m_height = bottom;
}

MessageItem::~MessageItem() = default;

void MessageItem::paintTime(QPainter &p, const QPoint &o) const
{
    if (m_timeRect.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE3, 0xE3, 0xE3));
    p.drawRoundedRect(QRectF(m_timeRect.translated(o)), 4, 4);
    p.setFont(pixelFont(kChipPx));
    p.setPen(QColor(0x8C, 0x8C, 0x8C));
    p.drawText(m_timeRect.translated(o), Qt::AlignCenter, m_ctx.timeText);
    p.restore();
}

void MessageItem::paintAvatar(QPainter &p, const QRect &r) const
{
    const QString &url = m_sender.avatar;
    if (!LetterAvatar::isWebAddress(url)) {
        LetterAvatar::paintDisc(p, QRectF(r), m_sender.name);
        return;
    }
    AvatarPictureCache &cache = AvatarPictureCache::instance();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Asks for device pixels: a 40 px avatar at a ratio of 1.5 needs 60. Rounding up avoids a
    // picture slightly too small.
    const QPixmap pm = cache.picture(url, qCeil(r.width() * dpr));
    if (!pm.isNull()) {
        p.drawPixmap(r, pm);
        return;
    }
    // A grey disc while it loads; with an error mark when it cannot be loaded.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    p.drawEllipse(QRectF(r));
    p.restore();
    if (cache.hasFailed(url)) {
        const int s = r.width() / 2;
        // center() rounds down, which the + 1 makes up for: for a width of 40 it is 19, so a 20 px
        // mark starts at 10 and leaves 10 px on both sides.
        p.drawPixmap(QRect(r.center().x() - s / 2 + 1, r.center().y() - s / 2 + 1, s, s),
                     chatIcon(ChatIcon::ErrorMark, s, QColor(0x9E, 0x9E, 0x9E)));
    }
}

void MessageItem::paint(QPainter &p, const QPoint &o, const Look &look) const
{
    const RepaintArea area(p, o);
    if (m_system) {
        paintTime(p, o);
        m_systemLine->paint(p, o + m_systemRect.topLeft());
        return;
    }
    if (area.shows(m_timeRect))
        paintTime(p, o);
    // The tints come before avatar, quote and bubble so that they lie behind them. With both
    // active, the highlight covers the selection.
    const QRect row = m_rowRect.translated(o);
    if (look.selected > 0)
        p.fillRect(row, withAlpha(QColor(0x07, 0xC1, 0x60, 0x1F), look.selected));
    if (look.highlight > 0)
        p.fillRect(row, withAlpha(QColor(0xFF, 0xEB, 0x3B, 89), look.highlight)); // yellow at 35 %

    if (!m_tickRect.isEmpty() && area.shows(m_tickRect)) {
        // Half of the 1.5 px pen, so that the ring stays inside the tick's rectangle.
        const QRectF t = QRectF(m_tickRect.translated(o)).adjusted(0.75, 0.75, -0.75, -0.75);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(t);
        if (look.selected > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(kGreen, look.selected));
            // Takes the inset back so that the green disc covers the grey ring as well.
            p.drawEllipse(t.adjusted(-0.75, -0.75, 0.75, 0.75));
            // The white check has no brush to fade, so the painter's opacity does it; restore()
            // resets it.
            p.setOpacity(look.selected);
            p.drawPixmap(m_tickRect.translated(o).adjusted(4, 4, -4, -4), mobileIcon(MobileIcon::Check, TickSize - 8, Qt::white));
        }
        p.restore();
    }

    if (area.shows(m_avatarRect))
        paintAvatar(p, m_avatarRect.translated(o));
    if (m_quote && area.shows(m_quoteRect))
        m_quote->paint(p, o + m_quoteRect.topLeft());
    if (area.shows(m_bubbleRect))
        m_bubble->paint(p, o + m_bubbleRect.topLeft());

    if (!m_burnRect.isEmpty() && area.shows(m_burnRect)) {
        const QRect c = m_burnRect.translated(o);
        p.drawPixmap(c.left(), c.top() + (c.height() - kBurnIcon) / 2, lineIcon(LineIcon::Flame, kBurnIcon, kRed));
        p.setFont(pixelFont(kBurnTextPx, QFont::DemiBold));
        p.setPen(kRed);
        p.drawText(c.adjusted(kBurnIcon + 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_burnLeft) + u's');
    }

    if (!m_statusRect.isEmpty() && area.shows(m_statusRect)) {
        const QRect s = m_statusRect.translated(o);
        if (m_delivery == messagerow::Delivery::Failed) {
            // right() is the last column inside, so a 14 px mark starting 13 before it ends flush
            // with the edge.
            p.drawPixmap(s.right() - 13, s.top(), chatIcon(ChatIcon::ErrorMark, 14, kRed));
        } else {
            p.setFont(pixelFont(kStatusPx));
            p.setPen(m_delivery == messagerow::Delivery::Unread ? kAmber : kGrey);
            p.drawText(s, Qt::AlignRight | Qt::AlignTop, messagerow::deliveryText(m_delivery));
        }
    }
}

MessageItem::Hit MessageItem::hitTest(const QPoint &local) const
{
    // An empty result means the point is on a system message, the time chip or outside the row.
    // Rectangles that were not set contain no point, so tick and quote need no test of their own
    // below.
    if (m_system || !m_rowRect.contains(local))
        return {};
    // While selecting, a row only tells its tick and its bubble frame from the rest.
    if (m_ctx.selecting) {
        if (m_tickRect.contains(local))
            return {Part::Tick, {}, {}};
        return {m_frameRect.contains(local) ? Part::Bubble : Part::Row, {}, {}};
    }
    if (m_avatarRect.contains(local))
        return {Part::Avatar, {}, {}};
    if (m_quoteRect.contains(local))
        return {Part::Quote, {}, local - m_quoteRect.topLeft()};
    if (m_bubbleRect.contains(local)) {
        // The bubble gets the point relative to its own corner, the same origin paint() gives it,
        // so links are found where they are drawn.
        const QPoint in = local - m_bubbleRect.topLeft();
        const BubbleHit hit = m_bubble->hitTest(in);
        if (hit.kind == BubbleHit::Kind::Link)
            return {Part::Link, hit.link, in};
        if (hit.kind == BubbleHit::Kind::ShowAll)
            return {Part::ShowAll, {}, in};
        return {Part::Bubble, {}, in};
    }
    // Catches what the frame holds around the bubble: the burn chip, the gap under a quote and the
    // space beside a short bubble. These count as the bubble, but without a position in it.
    if (m_frameRect.contains(local))
        return {Part::Bubble, {}, {}};
    return {Part::Row, {}, {}};
}

} // namespace mobile
