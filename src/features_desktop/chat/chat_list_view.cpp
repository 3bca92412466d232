/*
 * Paints the conversation list, one row per conversation, from a snapshot handed in by setRows().
 * The view is its own delegate: the row list it derives from handles the rows, while the functions
 * here answer for their keys, heights, colours and painting. A row is painted from the ground up:
 * background and rule, avatar, then texts. Among the texts the time and unread badge at the right
 * are measured first, since title and preview share the width they leave.
 */
#include "features_desktop/chat/chat_list_view.h"

#include "core/models/im_constants.h"
#include "utils/time_utils.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/line_icons.h"
#include "utils/shown_text.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kIconGrey(0x8F, 0x8F, 0x92);
const QColor kRule(0xF2, 0xF2, 0xF2);

constexpr int kInset = 12;
constexpr int kAvatar = 48;
constexpr int kRuleLeft = 70;
constexpr int kTintMs = 120;

// Works on a copy of the widget's font, so the family is kept while size and weight are replaced.
QFont pxFont(const QFont &base, int px, int weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

namespace chatrow {

// The order of the checks is the priority: a pinned row under the pointer gets the hover grey, and
// the current row stays blue even while hovered.
QColor background(bool current, bool hovered, bool pinned)
{
    if (current)
        return QColor(0xD0, 0xE6, 0xFF);
    if (hovered)
        return QColor(0xE2, 0xE2, 0xE2);
    if (pinned)
        return QColor(0xFA, 0xFA, 0xFA);
    return Qt::white;
}

} // namespace chatrow

ChatListView::ChatListView(QWidget *parent) : PaintedRowList(kTintMs, parent)
{
    setObjectName(QStringLiteral("ChatListView"));
    setDelegate(this);
}

ChatListView::~ChatListView() = default;

void ChatListView::setRows(QList<Row> rows, qint64 currentConvId, qint64 myUid)
{
    m_rows = std::move(rows);
    m_current = currentConvId;
    m_myUid = myUid;
    // The new data is stored before these calls, because targetBackground(), rowKey() and
    // measureRow() answer from it.
    dropHoverIfGone();
    retint();
    reload();
}

QColor ChatListView::targetBackground(int row) const
{
    // An index outside the rows gives an invalid colour.
    if (row < 0 || row >= m_rows.size())
        return {};
    const Conversation &c = m_rows[row].conv;
    // Hover is matched by conversation id and not by row index, so it stays with its conversation
    // when the order changes.
    return chatrow::background(c.convId == m_current, hoveredId() == c.convId, c.pinned);
}

// The last row has no rule below it; its key says so, so a row that stops being last is
// measured again.
QString ChatListView::rowKey(int row) const
{
    // Conversation 42 has the key "42", or "42L" while it is the last row.
    return QString::number(m_rows[row].conv.convId) + (row == m_rows.size() - 1 ? QStringLiteral("L") : QString());
}

QString ChatListView::titleFor(const Row &row)
{
    // The system conversation has a fixed title, whatever name is stored for it.
    return row.conv.type == ConversationType::System ? QStringLiteral("系统通知") : row.shownName();
}

QString ChatListView::titleOf(int row) const
{
    return row < 0 || row >= m_rows.size() ? QString() : titleFor(m_rows[row]);
}

int ChatListView::measureRow(int row, int)
{
    // This height is what tells paintRow() whether to draw a rule. The width is ignored, as texts
    // are cut to one line and never wrap.
    return row == m_rows.size() - 1 ? chatrow::kRowHeight : chatrow::kStride;
}

void ChatListView::paintRow(QPainter &p, int row, const QRect &rect)
{
    const Row &r = m_rows[row];
    const QRect body(rect.left(), rect.top(), rect.width(), chatrow::kRowHeight);
    // White goes under the whole row first, so the strip to the left of the indented rule stays
    // white whatever colour the body has.
    p.fillRect(rect, Qt::white);
    p.fillRect(body, shownBackground(row));
    if (rect.height() > chatrow::kRowHeight)
        p.fillRect(QRect(rect.left() + kRuleLeft, body.bottom() + 1, rect.width() - kRuleLeft, chatrow::kRuleHeight), kRule);
    paintAvatar(p, r, QRect(body.left() + kInset, body.top() + (chatrow::kRowHeight - kAvatar) / 2, kAvatar, kAvatar));
    paintTexts(p, r, body);
}

void ChatListView::paintAvatar(QPainter &p, const Row &row, const QRect &r)
{
    // Antialiasing, font, pen and brush are changed below and must not leak into the text painting
    // that follows.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (row.conv.type == ConversationType::System) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(0x29, 0x79, 0xFF));
        g.setColorAt(1, QColor(0x4F, 0xC3, 0xF7));
        QPainterPath square;
        square.addRoundedRect(QRectF(r), 8, 8);
        p.fillPath(square, g);
        // Centres the 22 px icon in the 48 px square: (48 − 22) / 2 = 13 px from the left and the
        // top.
        p.drawPixmap(r.left() + (kAvatar - 22) / 2, r.top() + (kAvatar - 22) / 2, lineIcon(LineIcon::Campaign, 22, Qt::white));
    } else {
        p.setFont(font());
        AvatarPictureCache::instance().paint(p, r, row.shownName(), row.avatar);
    }
    // QRect::right() is the last pixel inside, hence the + 1. For an avatar at x 12 it is 59, so
    // the disc starts at 59 + 1 + 2 − 16 = 46 and ends at 62, 2 px past the avatar's edge at 60.
    if (row.conv.pinned) {
        // A small white disc over the top-right corner, 2 px outside it.
        const QRectF disc(r.right() + 1 + 2 - 16, r.top() - 2, 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        p.drawPixmap(QPointF(disc.left() + 2, disc.top() + 2), lineIcon(LineIcon::Pin, 12, kIconGrey));
    }
    p.restore();
}

void ChatListView::paintTexts(QPainter &p, const Row &row, const QRect &body)
{
    const Conversation &c = row.conv;
    const bool system = c.type == ConversationType::System;
    const QFont timeFont = pxFont(font(), 12);
    const QFontMetrics timeFm(timeFont);
    const QFont badgeFont = pxFont(font(), 10, QFont::Bold);
    const QFontMetrics badgeFm(badgeFont);

    // Right status column: time, 6 px, badge; right-aligned and centred as a column.
    const QString time = TimeUtils::formatConversationTime(c.lastMsgAt);
    const QString badge = chatrow::badgeText(row.unread);
    // At least 16 px, so a narrow text gets a round badge: 5 px of text gives 13, raised to 16,
    // while 14 px gives 22. An empty text means no badge and takes no width.
    const int badgeW = badge.isEmpty() ? 0 : std::max(16, badgeFm.horizontalAdvance(badge) + 8);
    const int rightW = std::max(timeFm.horizontalAdvance(time), badgeW);
    // Without a badge the column is just the time's height, so the time alone is centred in the
    // row.
    const int colH = timeFm.height() + (badge.isEmpty() ? 0 : 6 + 16);
    const int right = body.right() + 1 - kInset;
    int y = body.top() + (chatrow::kRowHeight - colH) / 2;
    p.setFont(timeFont);
    p.setPen(kGrey);
    p.drawText(QRect(right - rightW, y, rightW, timeFm.height()), Qt::AlignRight | Qt::AlignVCenter, time);
    if (!badge.isEmpty()) {
        const QRectF pill(right - badgeW, y + timeFm.height() + 6, badgeW, 16);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(chatrow::badgeColor(c.mute));
        p.drawRoundedRect(pill, 8, 8);
        p.restore();
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, badge);
    }

    // Middle column: title row, 4 px, preview row.
    const int left = body.left() + kInset + kAvatar + kInset;
    // What is left between the avatar and the status column. In a 240 px row starting at 0, left
    // is 72 and right is 228; a 40 px status column leaves 228 − 40 − 6 − 72 = 110. A very narrow
    // list is clamped to 0.
    const int width = std::max(0, right - rightW - 6 - left);
    const QFont titleFont = pxFont(font(), 13, system ? QFont::DemiBold : QFont::Medium);
    const QFontMetrics titleFm(titleFont);
    const QFont previewFont = pxFont(font(), 12);
    const QFont previewBold = pxFont(font(), 12, QFont::Bold);
    const QFontMetrics previewFm(previewFont);
    const int textH = titleFm.height() + 4 + previewFm.height();
    y = body.top() + (chatrow::kRowHeight - textH) / 2;

    // The name's space shrinks from both ends: a group icon moves x right and a mute icon moves
    // nameRight left, 17 px each. From 72 to 182, a muted group keeps 89 to 165, so its name gets
    // 76 px.
    int x = left;
    int nameRight = left + width;
    if (c.type == ConversationType::Group) {
        p.drawPixmap(x, y + (titleFm.height() - 13) / 2, lineIcon(LineIcon::Group, 13, QColor(0x5E, 0x61, 0x67)));
        x += 13 + 4;
    }
    if (c.mute && !system) {
        nameRight -= 13 + 4;
        p.drawPixmap(nameRight + 4, y + (titleFm.height() - 13) / 2, lineIcon(LineIcon::BellOff, 13, kIconGrey));
    }
    const QString name = titleFor(row);
    p.setFont(titleFont);
    p.setPen(system ? QColor(0x29, 0x79, 0xFF) : QColor(0x22, 0x22, 0x22));
    const int nameW = std::max(0, nameRight - x);
    p.drawText(QRect(x, y, nameW, titleFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(titleFm, name, Qt::ElideRight, nameW));

    y += titleFm.height() + 4;
    x = left;
    const int end = left + width;
    const QList<PreviewSegment> segments = chatrow::previewSegments(c, m_myUid);
    // When there is a status prefix, a 4 px gap follows the first segment.
    const bool prefixed = !segments.isEmpty() && chatrow::statusPrefix(c, m_myUid).has_value();
    for (int i = 0; i < segments.size() && x < end; ++i) {
        const PreviewSegment &s = segments[i];
        const QFont &f = s.bold ? previewBold : previewFont;
        const QFontMetrics fm(f);
        // One line: the segment that does not fit ends with an ellipsis.
        QString text = s.text;
        // A line break would start a second line in this one-line preview.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString full = text;
        int w = fm.horizontalAdvance(text);
        // Only the room still free counts: with x at 150 and end at 182, a 60 px segment is cut to
        // fit 32 px. The width is measured again, as the cut text can be narrower than that.
        if (x + w > end) {
            text = showntext::elided(fm, text, Qt::ElideRight, end - x);
            w = fm.horizontalAdvance(text);
        }
        p.setFont(f);
        p.setPen(s.color);
        p.drawText(QRect(x, y, w + 1, previewFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   chatrow::isolatedPreview(full, text));
        x += w + (i == 0 && prefixed ? 4 : 0);
        // Nothing may follow a cut segment. The cut can leave a few pixels before end, and a short
        // next segment would otherwise be drawn after the ellipsis.
        if (text != s.text && text.endsWith(QChar(0x2026)))
            break;
    }
}
