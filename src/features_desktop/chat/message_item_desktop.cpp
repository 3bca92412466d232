/*
 * Measures one row of the chat list for a fixed width, then paints it and answers point queries
 * from the stored result. The constructor works downwards with a running y and keeps each piece as
 * a rectangle in row coordinates; painting shifts these by the row's origin, while hit tests and
 * cursor lookups use them unshifted. Text passes through layoutText, which can shorten the text
 * and its tokens, so sizes that depend on the cut are taken after it. A system notice leaves the
 * constructor early, without avatar, tokens or status. Selection, hover and highlight change only
 * the painting; another width or message needs a new row.
 */
#include "features_desktop/chat/message_item_desktop.h"

#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/message_row_rules.h"
#include "utils/bidi.h"
#include "utils/graphemes.h"
#include "utils/text_words.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/repaint_area.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <tuple>

namespace {

constexpr int kSide = 16;       // row inset at both sides
constexpr int kAvatarGap = 10;  // avatar to bubble
constexpr int kRowPad = 6;      // above and below a message row
constexpr int kPadH = 10;       // bubble insets
constexpr int kPadV = 8;
constexpr int kMinFrame = 60;
// Limit for the whole grey box of a notice, including its 12 pixels of inset on each side, so its
// text wraps at 356 at most.
constexpr int kSystemMax = 380;
const QColor kOwnBubble(0xD2, 0xF5, 0xC6);
const QColor kLink(0x33, 0x90, 0xEC);
const QColor kText(0x1A, 0x1A, 0x1A);
const QColor kGrey(0x99, 0x99, 0x99);
const QColor kUnread(0xF4, 0xB9, 0x25);
const QColor kSelectBlue(0x2F, 0x7C, 0xF6);

// Measuring and painting both take their fonts from here. A piece must be drawn with the same size
// it was measured with, or its text no longer fits its rectangle.
QFont px(int size, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

// Anything that is not one of the five media types counts as text, which includes the system type.
// The constructor therefore handles system rows before it asks for the body.
MessageItemDesktop::Body MessageItemDesktop::bodyOf(const QString &t)
{
    if (t == MessageType::Image)
        return Body::Image;
    if (t == MessageType::Video)
        return Body::Video;
    if (t == MessageType::Voice)
        return Body::Voice;
    if (t == MessageType::File)
        return Body::File;
    if (t == MessageType::Sticker)
        return Body::Sticker;
    return Body::Text;
}

// The order of the tests matters: bodyOf also gives Text for unknown types, so real text has to be
// picked out first and media second. What remains gets the placeholder.
QString MessageItemDesktop::bodyText(const MessageModel &m)
{
    if (m.msgType == MessageType::Text)
        return m.contentText();
    if (bodyOf(m.msgType) != Body::Text)
        return {};
    return QStringLiteral("[未知消息]");
}

// `more` is written on every path and must not be null. The placeholder for unknown types is
// returned whole, whatever `units` says.
QString MessageItemDesktop::bodyHead(const MessageModel &m, qsizetype units, bool *more)
{
    if (m.msgType == MessageType::Text)
        return m.contentHead(units, more);
    *more = false;
    return bodyText(m);
}

QString MessageItemDesktop::statusText(const MessageModel &m, const Conversation &conv, qint64 myUid)
{
    return messagerow::deliveryText(messagerow::deliveryOf(m, conv, myUid));
}

QString MessageItemDesktop::groupNickname(const Conversation &conv, qint64 uid)
{
    return messagerow::groupNickname(conv.targetId, uid);
}

QPair<QString, QString> MessageItemDesktop::avatarOf(const MessageModel &m, const Conversation &conv, qint64 myUid)
{
    const messagerow::Sender sender = messagerow::senderOf(m, conv, myUid);
    return {sender.name, sender.avatar};
}

QString MessageItemDesktop::clockText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm"));
}

// The order of the steps is binding: m_system and m_own are set before the code that reads them,
// and each piece starts where the previous one left y or cy. QRect::bottom() is the last row
// inside the rectangle, hence the "+ 1" wherever the next free row is meant.
MessageItemDesktop::MessageItemDesktop(const MessageModel &message, const Context &ctx, int width)
    : m_msg(message), m_ctx(ctx), m_width(width)
{
    int y = 0;
    const QFontMetrics fm12(px(12));
    if (!ctx.chipText.isEmpty()) {
        // The chip gets 8 pixels of inset at each side and is centred in the row. With a font
        // height of 16 it covers y 6 to 27, and the message starts at 27 + 1 + 8 = 36.
        const int w = fm12.horizontalAdvance(ctx.chipText) + 16;
        m_chipRect = QRect((width - w) / 2, y + 6, w, fm12.height() + 6);
        y = m_chipRect.bottom() + 1 + 8;
    }
    m_system = message.msgType == MessageType::System;
    if (m_system) {
        // A notice shows its start and "…" (no whole-text view).
        bool more = false;
        const TextTokenizer::Shown shown =
            TextTokenizer::shownPart(message.contentHead(TextTokenizer::HeadUnits, &more), TextTokenizer::Mode::Message, more);
        m_text = shown.text + (shown.cut ? QString(QChar(0x2026)) : QString());
        // The 24 taken off here are the side insets added back to the box below. In a row 300 wide
        // the text wraps at min(380, 268) - 24 = 244, so the box is at most 268 wide.
        const QSizeF tb = layoutText(std::min(kSystemMax, width - 2 * kSide) - 24);
        const int bw = int(std::ceil(tb.width())) + 24;
        const int bh = int(std::ceil(tb.height())) + 12;
        m_bubbleRect = QRect((width - bw) / 2, y + 10, bw, bh);
        m_textRect = m_bubbleRect.adjusted(12, 6, -12, -6);
        m_height = m_bubbleRect.bottom() + 1 + 10;
        return;
    }

    m_own = message.fromUid == ctx.myUid;
    // The select strip pushes only the left edge inwards. A peer's avatar and bubble move right by
    // 34, while an own avatar stays at the right edge and its column just gets narrower.
    const int left = ctx.selecting ? SelectStripWidth : 0;
    if (ctx.selecting)
        m_boxRect = QRect(10, y + kRowPad + 12, 18, 18);
    y += kRowPad;
    const int avatarX = m_own ? width - kSide - AvatarSize : left + kSide;
    m_avatarRect = QRect(avatarX, y, AvatarSize, AvatarSize);
    std::tie(m_avatarName, m_avatarUrl) = avatarOf(message, ctx.conversation, ctx.myUid);
    // The column is what remains beside the avatar. At width 600 without the strip, a peer's
    // column runs from 16 + 36 + 10 = 62 to 584 and an own one from 16 to 538, both 522 wide.
    const int colLeft = m_own ? left + kSide : avatarX + AvatarSize + kAvatarGap;
    const int colRight = m_own ? avatarX - kAvatarGap : width - kSide;
    // In a very narrow row the column still counts as 60 wide. The std::clamp on the text bubble's
    // width relies on this, as its upper bound must not fall below kMinFrame.
    const int colWidth = std::max(kMinFrame, colRight - colLeft);

    int cy = y;
    if (ctx.conversation.type == ConversationType::Group && !m_own) {
        m_name = groupNickname(ctx.conversation, message.fromUid);
        m_nameRect = QRect(colLeft, cy, colWidth, fm12.height());
        cy += fm12.height() + 4;
    }

    // The quoted message stands above the body, on the same side.
    if (message.replyTo && !message.replyTo->isEmpty()) {
        m_quote = ReplyQuoteBox(*message.replyTo, m_own, std::min(colWidth, int(ReplyQuoteBox::kMaxWidth)));
        const QSize qs = m_quote.size();
        m_quoteRect = QRect(m_own ? colRight - qs.width() : colLeft, cy, qs.width(), qs.height());
        cy = m_quoteRect.bottom() + 1 + 6;
    }

    m_body = bodyOf(message.msgType);
    int bx = 0, bw = 0;
    if (m_body == Body::Text) {
        // Only the start of a long text is read and laid out.
        bool more = false;
        const QString head = bodyHead(message, TextTokenizer::HeadUnits, &more);
        TextTokenizer::Shown shown = TextTokenizer::shownPart(head, TextTokenizer::Mode::Message, more);
        m_text = std::move(shown.text);
        m_tokens = std::move(shown.tokens);
        m_cut = shown.cut;
        // The bubble's insets come off before wrapping: in a column 522 wide the text wraps at
        // min(320, 522) - 20 = 300.
        const int textMax = std::min(MaxTextBubbleWidth, colWidth) - 2 * kPadH;
        const QSizeF tb = layoutText(textMax);
        m_time = clockText(message.timestamp);
        const QFontMetrics fm11(px(11));
        const QFontMetrics fm13(px(13));
        const QString dots = QStringLiteral("\u2026 ");
        // Read after layoutText, because that call can set m_cut when the text has too many lines
        // even though shownPart returned it whole.
        const int moreW = m_cut ? fm13.horizontalAdvance(dots) + fm13.horizontalAdvance(TextTokenizer::MoreText) : 0;
        const int moreH = m_cut ? fm13.height() + 2 : 0;
        const int contentW = std::max({int(std::ceil(tb.width())), fm11.horizontalAdvance(m_time), moreW});
        // The widest of text, clock and "show all" line decides the width. A text 100 wide gives a
        // bubble of 120, and one 20 wide with a clock of 30 gives 50, raised to 60.
        bw = std::clamp(contentW + 2 * kPadH, kMinFrame, std::min(MaxTextBubbleWidth, colWidth));
        const int textH = int(std::ceil(tb.height()));
        // From the top: inset, text, optional "show all" line, a gap of 4, clock, inset. The
        // rectangles below repeat these sums, so a change here has to be made there too.
        const int bh = kPadV + textH + moreH + 4 + fm11.height() + kPadV;
        bx = m_own ? colRight - bw : colLeft;
        m_bubbleRect = QRect(bx, cy, bw, bh);
        m_textRect = QRect(bx + kPadH, cy + kPadV, bw - 2 * kPadH, textH);
        if (m_cut) {
            m_moreRect = QRect(bx + kPadH, m_textRect.bottom() + 1 + 2, bw - 2 * kPadH, fm13.height());
            // Only the words after the dots form the link. They start where the measured "… "
            // ends, and a click on the dots counts as a click on the bubble.
            m_moreLinkRect = QRect(m_moreRect.left() + fm13.horizontalAdvance(dots), m_moreRect.top(),
                                   fm13.horizontalAdvance(TextTokenizer::MoreText), m_moreRect.height());
        }
        m_timeRect = QRect(bx + kPadH, cy + kPadV + textH + moreH + 4, bw - 2 * kPadH, fm11.height());
    } else {
        m_data = BubbleData::of(message, m_own);
        QSizeF size = m_data.bodySize();
        // A file's height depends on whether its progress bar shows. It is fixed here, so a
        // download that starts or ends needs a newly built row; setLook does not change it.
        if (m_body == Body::File)
            size.setHeight(MessageBubbles::fileHeight(ctx.fileDownloading));
        bw = std::min(int(std::ceil(size.width())), std::max(1, colWidth));
        const int bh = int(std::ceil(size.height()));
        bx = m_own ? colRight - bw : colLeft;
        m_bubbleRect = QRect(bx, cy, bw, bh);
    }
    // The notifier's value wins over the stored field when there is one. It is read once, so the
    // painted count stays the same until the row is built again.
    m_burnLeft = message.burnLeftNotifier ? message.burnLeftNotifier.value() : message.burnLeft;
    if (m_burnLeft >= 1) {
        // 16 for the flame, 2 between and 28 for the seconds, the same split that paint uses. The
        // mark stands 2 pixels off the bubble on its inner side: left of an own bubble, right of a
        // peer's.
        const int bwid = 16 + 2 + 28;
        m_burnRect = m_own ? QRect(bx - 2 - bwid, cy, bwid, 18) : QRect(m_bubbleRect.right() + 1 + 2, cy, bwid, 18);
    }
    cy = m_bubbleRect.bottom() + 1;

    m_status = statusText(message, ctx.conversation, ctx.myUid);
    if (!m_status.isEmpty()) {
        const int sh = m_status == QLatin1String("failed") ? 18 : fm12.height();
        m_statusRect = QRect(bx + 6, cy + 4, bw - 12, sh);
        cy = m_statusRect.bottom() + 1;
    }
    // A short bubble may end above the avatar's lower edge, so the lower of the two decides the
    // height.
    m_height = std::max(cy, m_avatarRect.bottom() + 1) + kRowPad;
}

// Defined here because the header only declares QTextLayout, and std::unique_ptr needs the
// complete type to delete it.
MessageItemDesktop::~MessageItemDesktop() = default;

// Wraps m_text at maxWidth and returns the width of the widest line and the total height. m_text,
// m_tokens and m_system must be set before the call. It replaces the index maps and may shorten
// m_text and drop tokens, so callers must read these again afterwards.
QSizeF MessageItemDesktop::layoutText(int maxWidth)
{
    // Each run between links is isolated, so that a direction override in the peer's text
    // cannot reorder a link or the text after it; token, selection and cursor offsets are
    // mapped between m_text and the shown text. A link is drawn without the direction
    // controls it holds, in the order in which it opens. QTextLayout breaks lines only at a
    // line separator.
    QList<int> cuts;
    QList<QPair<int, int>> links;
    for (const auto &t : m_tokens) {
        cuts << t.start << t.end;
        if (t.type == TextTokenizer::TokenType::Url)
            links.append({t.start, t.end});
    }
    bidi::Isolated isolated = bidi::isolateRuns(m_text, cuts, links);
    QString shown = std::move(isolated.shown);
    // One character replaces one character, so the index maps made for the isolated text still
    // hold.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_toShown = std::move(isolated.toShown);
    m_toSource = std::move(isolated.toSource);
    m_layout = std::make_unique<QTextLayout>(shown, px(m_system ? 12 : 13));
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (m_system)
        opt.setAlignment(Qt::AlignHCenter);
    m_layout->setTextOption(opt);
    QList<QTextLayout::FormatRange> formats;
    for (const auto &t : m_tokens) {
        QTextLayout::FormatRange r;
        // The layout counts in the shown text, so both ends of a token are mapped and the length
        // is their difference. If 5 maps to 7 and 10 to 12, the range starts at 7 and is 5 long;
        // using the source offsets would colour the wrong characters.
        r.start = m_toShown.value(t.start);
        r.length = m_toShown.value(t.end) - r.start;
        r.format.setForeground(kLink);
        formats.append(r);
    }
    m_layout->setFormats(formats);
    m_layout->beginLayout();
    qreal y = 0;
    for (;;) {
        if (m_layout->lineCount() == TextTokenizer::ShownLines) {
            // Lines past the bubble's last are not laid out; the text ends with the last one.
            const QTextLine last = m_layout->lineAt(m_layout->lineCount() - 1);
            // The end of the last line is an offset in the shown text and is mapped back before it
            // is compared with m_text. If it maps to 120 in a text of 200, the first 120 are kept,
            // so that selection and cursor positions cannot reach text that has no line.
            const int end = m_toSource.value(last.textStart() + last.textLength(), int(m_text.size()));
            if (end < m_text.size()) {
                m_text.truncate(end);
                // A token that reaches past the cut goes as well, since its offsets would lie
                // outside the shortened text. With the cut at 100, a token over [90, 120) is
                // dropped and one over [80, 100) stays.
                m_tokens.removeIf([end](const TextTokenizer::Token &t) { return t.end > end; });
                // A notice has no "show all" line, so the flag stays false for it.
                m_cut = !m_system;
            }
            break;
        }
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, maxWidth));
        // A system line's extra leading goes half above and half below it, so the text sits
        // in the middle of its grey box.
        line.setPosition(QPointF(0, y + (m_system ? line.height() * 0.2 : 0)));
        y += line.height() * (m_system ? 1.4 : 1.08);
    }
    m_layout->endLayout();
    // The bounding box of a wrapped layout is as wide as its widest line.
    qreal w = 0;
    for (int i = 0; i < m_layout->lineCount(); ++i)
        w = std::max(w, m_layout->lineAt(i).naturalTextWidth());
    // Kept for painting notices. Their lines are centred in this width, not in the narrower text
    // rectangle: with 356 against a text 100 wide, paint moves the layout left by 128.
    m_lineWidth = std::max(1, maxWidth);
    return QSizeF(w, y);
}

void MessageItemDesktop::paintText(QPainter &p, const QPoint &o) const
{
    p.setPen(Qt::NoPen);
    p.setBrush(m_own ? kOwnBubble : QColor(Qt::white));
    p.drawRoundedRect(m_bubbleRect.translated(o), 10, 10);
    p.setPen(kText);
    QList<QTextLayout::FormatRange> selection;
    // Equal ends mean no selection. The ends are positions in m_text and are mapped to the shown
    // text just like the token colours.
    if (m_selEnd > m_selStart) {
        QTextLayout::FormatRange r;
        r.start = m_toShown.value(m_selStart);
        r.length = m_toShown.value(m_selEnd) - r.start;
        r.format.setBackground(QColor(0x33, 0x90, 0xEC, 0x55));
        selection.append(r);
    }
    m_layout->draw(&p, m_textRect.translated(o).topLeft(), selection);
    if (m_cut) {
        p.setFont(px(13));
        p.setPen(kText);
        p.drawText(m_moreRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u2026"));
        p.setPen(kLink);
        p.drawText(m_moreLinkRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter, TextTokenizer::MoreText);
    }
    p.setPen(QColor(0, 0, 0, int(0.45 * 255)));
    p.setFont(px(11));
    p.drawText(m_timeRect.translated(o), Qt::AlignRight | Qt::AlignVCenter, m_time);
}

// Draws from back to front: highlight, select strip, chip, then the message pieces. The rectangles
// are given to `area` in row coordinates and shifted by `o` only for drawing.
void MessageItemDesktop::paint(QPainter &p, const QPoint &o, const BubbleLook &look) const
{
    const RepaintArea area(p, o);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = m_height;
    // The highlight fades through its alpha: 1.0 gives int(71.4) = 71 and 0.5 gives 35.
    if (m_ctx.highlight > 0)
        p.fillRect(QRect(o, QSize(m_width, h)), QColor(0xFF, 0xEB, 0x3B, int(0.28 * 255 * m_ctx.highlight)));
    if (m_ctx.selecting) {
        // The same sum that the constructor uses to step past the chip, so the tint starts where
        // the message does. System rows are tinted as well, as they return only further down.
        const int top = m_chipRect.isValid() ? m_chipRect.bottom() + 1 + 8 : 0;
        QColor strip = Qt::transparent;
        if (m_ctx.selected)
            strip = QColor(0x2F, 0x7C, 0xF6, 0x1A);
        else if (m_ctx.hovered)
            strip = QColor(0, 0, 0, 0x08);
        p.fillRect(QRect(o.x(), o.y() + top, m_width, h - top), strip);
    }
    if (m_chipRect.isValid() && area.shows(m_chipRect)) {
        const QRect r = m_chipRect.translated(o);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0x0D));
        p.drawRoundedRect(r, 4, 4);
        p.setPen(kGrey);
        p.setFont(px(12));
        p.drawText(r, Qt::AlignCenter, m_ctx.chipText);
    }
    if (m_system) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0xE5, 0xE5));
        p.drawRoundedRect(m_bubbleRect.translated(o), 6, 6);
        p.setPen(QColor(0x42, 0x42, 0x42));
        // Lines are centred within the full line width.
        m_layout->draw(&p, QPointF(m_textRect.translated(o).topLeft()) - QPointF((m_lineWidth - m_textRect.width()) / 2.0, 0));
        return;
    }
    if (m_boxRect.isValid()) {
        const QRectF box = QRectF(m_boxRect.translated(o)).adjusted(0.6, 0.6, -0.6, -0.6);
        QPen pen(m_ctx.selected ? kSelectBlue : (m_ctx.hovered ? QColor(0x8A, 0xAE, 0xF7) : QColor(0xBD, 0xBD, 0xBD)));
        pen.setWidthF(1.2);
        p.setPen(pen);
        p.setBrush(m_ctx.selected ? QBrush(kSelectBlue)
                                  : (m_ctx.hovered ? QBrush(QColor(0x2F, 0x7C, 0xF6, 0x0D)) : QBrush(Qt::NoBrush)));
        p.drawRoundedRect(box, 6, 6);
        if (m_ctx.selected) {
            QPen check(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(check);
            const QPointF c = box.center();
            p.drawPolyline(QPolygonF({c + QPointF(-4.5, 0), c + QPointF(-1.5, 3.5), c + QPointF(4.5, -3.5)}));
        }
    }
    if (area.shows(m_avatarRect))
        AvatarPictureCache::instance().paint(p, m_avatarRect.translated(o), m_avatarName, m_avatarUrl);

    if (!m_name.isEmpty() && area.shows(m_nameRect)) {
        p.setPen(kGrey);
        p.setFont(px(12));
        const QFontMetrics fm(px(12));
        p.drawText(m_nameRect.translated(o), Qt::AlignLeft | Qt::AlignVCenter,
                   showntext::elided(fm, m_name, Qt::ElideRight, m_nameRect.width()));
    }
    if (m_quote.isValid() && area.shows(m_quoteRect))
        m_quote.paint(p, m_quoteRect.translated(o));
    const QRect body = m_bubbleRect.translated(o);
    switch (m_body) {
    case Body::Text:
        paintText(p, o);
        break;
    case Body::Image:
        MessageBubbles::paintImage(p, body, m_data, look);
        break;
    case Body::Video:
        MessageBubbles::paintVideo(p, body, m_data, look);
        break;
    case Body::Voice:
        MessageBubbles::paintVoice(p, body, m_data, look);
        break;
    case Body::File:
        MessageBubbles::paintFile(p, body, m_data, look);
        break;
    case Body::Sticker:
        MessageBubbles::paintSticker(p, body, m_data, look);
        break;
    }
    // The body painters work on the same painter, so the hint is set again instead of counting on
    // them to leave it on.
    p.setRenderHint(QPainter::Antialiasing);

    if (m_burnRect.isValid() && area.shows(m_burnRect)) {
        const QRect br = m_burnRect.translated(o);
        p.setPen(Qt::red);
        p.setFont(px(12, QFont::DemiBold));
        p.drawText(QRect(br.left(), br.top(), 16, br.height()), Qt::AlignCenter, QStringLiteral("🔥"));
        p.drawText(QRect(br.left() + 18, br.top(), 28, br.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(m_burnLeft) + QLatin1Char('s'));
    }
    // The mark is tested separately because it is always 18 wide, while the status rectangle is
    // the bubble's width less 12 and can be narrower under a small media body.
    if (!m_status.isEmpty() && (area.shows(m_statusRect) || area.shows(failedMarkRect()))) {
        const QRect sr = m_statusRect.translated(o);
        if (m_status == QLatin1String("failed")) {
            const QRect dot = failedMarkRect().translated(o);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xE5, 0x39, 0x35));
            p.drawEllipse(dot);
            p.setPen(Qt::white);
            p.setFont(px(12, QFont::Bold));
            p.drawText(dot, Qt::AlignCenter, QStringLiteral("!"));
        } else {
            p.setPen(m_status == QLatin1String("未读") ? kUnread : kGrey);
            p.setFont(px(12));
            p.drawText(sr, (m_own ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, m_status);
        }
    }
}

// Parts a row does not have keep a null rectangle, which contains no point, so a missing quote
// needs no test of its own.
bool MessageItemDesktop::frameContains(const QPoint &local) const
{
    return !m_system && (m_bubbleRect.contains(local) || m_quoteRect.contains(local));
}

QRect MessageItemDesktop::failedMarkRect() const
{
    if (m_status != QLatin1String("failed"))
        return {};
    // right() is the last column inside, so "- 17" makes an 18 wide mark end flush with it. For a
    // status from 100 to 159 the mark covers 142 to 159.
    return QRect(m_own ? m_statusRect.right() - 17 : m_statusRect.left(), m_statusRect.top(), 18, 18);
}

// Returns a position in m_text, not in the laid-out text, so the result can go straight to
// setTextSelection or wordAt.
int MessageItemDesktop::cursorAt(const QPoint &local) const
{
    if (m_system || m_body != Body::Text || !m_layout || m_layout->lineCount() == 0)
        return -1;
    const QPointF pt = local - m_textRect.topLeft();
    // Above the text: its start; below: its end; else the line at that height.
    if (pt.y() < 0)
        return 0;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // Only the lower edge is tested, so a point in the gap between two lines belongs to the
        // line below it. The last line also takes everything beneath it, which the next test turns
        // into the end of the text.
        if (pt.y() < line.y() + line.height() || i == m_layout->lineCount() - 1) {
            if (pt.y() >= line.y() + line.height())
                return int(m_text.size());
            // Snaps to the nearest gap between characters, as a selection edge needs. Points left
            // of the text count as its left edge.
            return m_toSource.value(line.xToCursor(std::max<qreal>(0, pt.x()), QTextLine::CursorBetweenCharacters),
                                    int(m_text.size()));
        }
    }
    return int(m_text.size());
}

QPair<int, int> MessageItemDesktop::wordAt(int pos) const
{
    if (m_body != Body::Text || !m_layout || m_text.isEmpty())
        return {0, 0};
    // A position at the very end is moved onto the last character: in a text of 10, position 10
    // becomes 9 and gives the last word. The test for empty text above keeps the upper bound from
    // becoming -1.
    pos = std::clamp(pos, 0, int(m_text.size()) - 1);
    // A token (link, number) counts as one word.
    for (const auto &t : m_tokens) {
        if (pos >= t.start && pos < t.end)
            return {t.start, t.end};
    }
    return textwords::wordAround(m_text, pos);
}

// The first match wins, so small targets are tested before the areas around them: the link and the
// tokens come before the bubble that contains them. The select strip comes last and takes only
// points that hit nothing else.
MessageItemDesktop::Hit MessageItemDesktop::hitTest(const QPoint &local) const
{
    if (m_system)
        return {};
    if (m_avatarRect.contains(local))
        return {HitKind::Avatar, {}};
    if (failedMarkRect().contains(local))
        return {HitKind::FailedMark, failedReason()};
    if (m_quoteRect.contains(local))
        return {HitKind::Quote, {}};
    if (m_body != Body::Text) {
        if (m_bubbleRect.contains(local))
            return {HitKind::Media, {}};
        return m_ctx.selecting ? Hit{HitKind::SelectStrip, {}} : Hit{};
    }
    if (m_moreLinkRect.contains(local))
        return {HitKind::ShowAll, {}};
    if (m_textRect.contains(local)) {
        const QPointF pt = local - m_textRect.topLeft();
        for (int i = 0; i < m_layout->lineCount(); ++i) {
            const QTextLine line = m_layout->lineAt(i);
            // Unlike cursorAt, this does not snap: points in the gap between lines or right of a
            // line's end hit no token, so a click in the blank part beside a link does not open
            // it.
            if (pt.y() < line.y() || pt.y() >= line.y() + line.height() || pt.x() > line.naturalTextWidth())
                continue;
            // Takes the character under the point rather than the nearest gap, so the right half
            // of a link's last character still belongs to the link. An offset without a mapping
            // gives -1, which lies in no token.
            const int pos = m_toSource.value(line.xToCursor(pt.x(), QTextLine::CursorOnCharacter), -1);
            for (const auto &t : m_tokens) {
                if (pos >= t.start && pos < t.end)
                    return {t.type == TextTokenizer::TokenType::Url ? HitKind::Url : HitKind::Number, t.text};
            }
        }
    }
    if (m_bubbleRect.contains(local))
        return {HitKind::Bubble, {}};
    if (m_ctx.selecting)
        return {HitKind::SelectStrip, {}};
    return {};
}
