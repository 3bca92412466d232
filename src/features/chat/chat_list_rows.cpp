/*
 * Paints the conversation rows directly, without a widget per row. setRows() compares the new copy
 * with the held one and reloads only on a difference; the list view then asks for keys and heights
 * and calls paintRowContent() for the drawing. That method lays down the backgrounds and the line,
 * then hands over to paintAvatar() and paintTexts(). Row indexes refer to m_rows as it stands, so
 * a signal's index is meaningful only until the rows are replaced.
 */
#include "features/chat/chat_list_rows.h"

#include "core/models/im_constants.h"
#include "features/chat/chat_list_preview.h"
#include "utils/bidi.h"
#include "widgets/pixel_font.h"
#include "utils/time_utils.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/chat_row_text.h"
#include "widgets/pc/line_icons.h"
#include "utils/shown_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace mobile {

namespace {

const QColor kLine(0xEE, 0xEE, 0xEE);
const QColor kTitle(0x1A, 0x1A, 0x1A);
const QColor kTime(0xA0, 0xA0, 0xA0);
const QColor kIconGrey(0xA0, 0xA0, 0xA0);
const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kPinnedBg(0xF5, 0xF5, 0xF5);
const QColor kPressShade(0, 0, 0, 0x0D);
constexpr int kInset = 12;


} // namespace

bool ChatListRows::Row::operator==(const Row &o) const
{
    // Covers the fields that the painting and the swipe labels read. A field newly shown in a row
    // must be added here, or setRows() will treat its change as no change and keep the old
    // picture. The message text comes last, so a cheaper difference ends the comparison before it.
    const Conversation &a = conv, &b = o.conv;
    return a.convId == b.convId && a.type == b.type && a.lastMsgAt == b.lastMsgAt && a.lastMsgStatus == b.lastMsgStatus
        && a.lastFromUid == b.lastFromUid && a.mute == b.mute && a.pinned == b.pinned && title == o.title
        && avatar == o.avatar && preview == o.preview && unread == o.unread && a.lastMsg == b.lastMsg;
}

ChatListRows::ChatListRows(QWidget *parent) : TouchListView(0.6, parent)
{
    setObjectName(QStringLiteral("MobileChatListRows"));
    // The list is its own delegate: the row count, keys and heights come from the overrides of
    // this class.
    setDelegate(this);
    // A picture that arrives after its row was painted needs a new paint. The viewport is updated,
    // since the rows are drawn there, and qOverload<>() picks the update() without arguments.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
}

void ChatListRows::setRows(QList<Row> rows, qint64 myUid)
{
    // The user id counts as well: previewRuns() uses it for the status mark, so the same rows can
    // look different for another user.
    if (rows == m_rows && myUid == m_myUid)
        return;
    m_rows = std::move(rows);
    m_myUid = myUid;
    reload();
}

QList<SwipeAction> ChatListRows::actionsOf(const Conversation &c)
{
    // The order of the list must match the Action enum (Pin 0, Mute 1, Delete 2), because a chosen
    // action is reported by number.
    const bool system = c.type == ConversationType::System;
    return {
        {c.pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), QColor(0xFF, 0x98, 0x00), {}},
        {c.mute ? QStringLiteral("关闭免打扰") : (system ? QStringLiteral("免打扰") : QStringLiteral("开启免打扰")),
         QColor(0x60, 0x7D, 0x8B), {}},
        {QStringLiteral("删除"), QColor(0xF4, 0x43, 0x36), {}},
    };
}

QList<PreviewSegment> ChatListRows::previewRuns(const Row &row, qint64 myUid)
{
    const Conversation &c = row.conv;
    if (c.type == ConversationType::System)
        return {{chatrow::previewHead(c.lastMsg), chatpreview::kPreviewGrey}};
    QList<PreviewSegment> out;
    // Group rows skip the status mark, and system rows have already returned above. A mark gets a
    // trailing blank in its own run, which keeps it apart from the preview.
    if (c.type != ConversationType::Group)
        if (auto mark = chatrow::statusPrefix(c, myUid, false))
            out.append({mark->text + QLatin1Char(' '), mark->color});
    out.append(chatpreview::mentionSegments(row.preview));
    return out;
}

QColor ChatListRows::badgeFill(const Conversation &c)
{
    return c.type == ConversationType::System ? chatrow::kBadgeRed : chatrow::badgeColor(c.mute);
}

// The last row has no line below it; its key says so, so a row that stops being last is
// measured again.
QString ChatListRows::rowKey(int row) const
{
    // Conversation 7 has the key "7L" while last and "7" otherwise; rowPlaceKey() gives "7" in
    // both cases.
    return QString::number(m_rows[row].conv.convId) + (row == m_rows.size() - 1 ? QStringLiteral("L") : QString());
}

// Three rows measure 63 + 63 + 62 = 188 px; the extra pixel holds the separating line.
int ChatListRows::measureRow(int row, int) { return row == m_rows.size() - 1 ? kRowHeight : kRowHeight + 1; }

void ChatListRows::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    const bool system = r.conv.type == ConversationType::System;
    // The body leaves out the line's pixel, so the pinned and pressed shades do not colour it.
    const QRect body(rect.left(), rect.top(), rect.width(), kRowHeight);
    p.fillRect(rect, Qt::white);
    p.fillRect(body, r.conv.pinned && !system ? kPinnedBg : QColor(Qt::white));
    if (pressedRow() == row)
        p.fillRect(body, kPressShade);
    // The height from measureRow() tells whether this row has a line. QRect::bottom() is the last
    // pixel inside, so for a row at top 0 the body ends at 61 and the line is drawn at 62.
    if (rect.height() > kRowHeight)
        p.fillRect(QRect(rect.left() + kLineLeft, body.bottom() + 1, rect.width() - kLineLeft, 1), kLine);
    paintAvatar(p, r, QRect(body.left() + kInset, body.top() + (kRowHeight - kAvatar) / 2, kAvatar, kAvatar));
    paintTexts(p, r, body);
}

void ChatListRows::paintAvatar(QPainter &p, const Row &row, const QRect &r)
{
    // Restored at the end, so the antialiasing, pen and brush set here do not carry over into
    // paintTexts().
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (row.conv.type == ConversationType::System) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(0x42, 0xA5, 0xF5));
        g.setColorAt(1, QColor(0x1E, 0x88, 0xE5));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(r);
        p.drawPixmap(r.left() + (kAvatar - 24) / 2, r.top() + (kAvatar - 24) / 2, lineIcon(LineIcon::Campaign, 24, Qt::white));
    } else {
        p.setFont(font());
        // Drawn from the title, the name every other avatar of this peer or group uses.
        AvatarPictureCache::instance().paint(p, r, row.title, row.avatar);
    }
    p.restore();
}

void ChatListRows::paintTexts(QPainter &p, const Row &row, const QRect &body)
{
    const Conversation &c = row.conv;
    const bool system = c.type == ConversationType::System;
    // QRect::right() is one less than left plus width, hence the + 1. In a 375 px wide row `right`
    // is 363, the time column starts at 293 and the text ends at 285, which leaves 215 px from x
    // 70.
    const int right = body.right() + 1 - kInset;
    const int columnLeft = right - kRightColumn;

    // Right column: the time, under it the badge.
    const QFont timeFont = pixelFont(12);
    const QFontMetrics timeFm(timeFont);
    const QString badge = chatrow::badgeText(row.unread);
    // Time and badge are centred as one block, so the time sits in the middle of the row when
    // there is no badge and moves up when there is one.
    const int colH = timeFm.height() + (badge.isEmpty() ? 0 : 6 + kBadge);
    int y = body.top() + (kRowHeight - colH) / 2;
    p.setFont(timeFont);
    p.setPen(kTime);
    p.drawText(QRect(columnLeft, y, kRightColumn, timeFm.height()), Qt::AlignRight | Qt::AlignVCenter,
               TimeUtils::formatConversationTime(c.lastMsgAt));
    if (!badge.isEmpty()) {
        const QFont badgeFont = pixelFont(11, QFont::DemiBold);
        // Text 8 px wide keeps the minimum of 20 and gives a circle; text 24 px wide gives a pill
        // of 34. The right edge stays fixed and the badge grows to the left.
        const int w = std::max(kBadge, QFontMetrics(badgeFont).horizontalAdvance(badge) + 10);
        const QRectF pill(right - w, y + timeFm.height() + 6, w, kBadge);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(badgeFill(c));
        p.drawRoundedRect(pill, kBadge / 2.0, kBadge / 2.0);
        p.restore();
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, badge);
    }

    // Middle: the title line, then the preview line.
    const int left = body.left() + kLineLeft;
    const int end = columnLeft - 8;
    const QFont titleFont = pixelFont(16, system ? QFont::DemiBold : QFont::Medium);
    const QFontMetrics titleFm(titleFont);
    const QFont previewFont = pixelFont(13);
    const QFontMetrics previewFm(previewFont);
    // Both lines with their 5 px gap are centred as one block, independently of the time column.
    const int textH = titleFm.height() + 5 + previewFm.height();
    y = body.top() + (kRowHeight - textH) / 2;

    int x = left;
    if (c.type == ConversationType::Group) {
        p.drawPixmap(x, y + (titleFm.height() - 14) / 2, lineIcon(LineIcon::Group, 14, QColor(0x75, 0x75, 0x75)));
        x += 14 + 3;
    }
    const QString title = system ? QStringLiteral("系统通知") : row.title;
    // The bell's room is taken off before the title is shortened, so a long title cannot push it
    // into the time column. For a muted group in a 375 px row the title gets 285 - 87 - 18 = 180
    // px. On a very narrow row the room would turn negative, so it is held at 0.
    const int iconRoom = c.mute ? 14 + 4 : 0;
    const QString shownTitle = showntext::elided(titleFm, title, Qt::ElideRight, std::max(0, end - x - iconRoom));
    const int titleW = titleFm.horizontalAdvance(shownTitle);
    p.setFont(titleFont);
    p.setPen(system ? kBlue : kTitle);
    p.drawText(QRect(x, y, titleW + 2, titleFm.height()), Qt::AlignLeft | Qt::AlignVCenter, bidi::isolate(shownTitle));
    if (c.mute)
        p.drawPixmap(x + titleW + 4, y + (titleFm.height() - 14) / 2, lineIcon(LineIcon::BellOff, 14, kIconGrey));

    // The preview: the read mark of an own one-to-one message, then the text runs.
    y += titleFm.height() + 5;
    const QList<PreviewSegment> segments = previewRuns(row, m_myUid);
    // Back to the column's left edge: the preview does not follow the indent that the group icon
    // gave the title.
    x = left;
    const QFont previewBold = pixelFont(13, QFont::Bold);
    for (const PreviewSegment &s : std::as_const(segments)) {
        if (x >= end)
            break;
        const QFont &f = s.bold ? previewBold : previewFont;
        const QFontMetrics fm(f);
        QString text = s.text;
        // drawText() would start a new line at a line feed, and the row has room for one line
        // only.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QString shown = showntext::elided(fm, text, Qt::ElideRight, end - x);
        const int w = fm.horizontalAdvance(shown);
        p.setFont(f);
        p.setPen(s.color);
        p.drawText(QRect(x, y, w + 2, previewFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   chatrow::isolatedPreview(text, shown));
        x += w;
        // A shortened run has used up the space; a further run would appear after its "…" as if
        // nothing were missing between them.
        if (shown != text)
            break;
    }
}

} // namespace mobile
