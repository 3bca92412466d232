/*
 * Draws a popup menu by hand and turns a press and release into one action. Painting and hit
 * testing both take their geometry from cardRect() and entryRect(), so what is seen and what is
 * touched stay in step. A press records the entry in m_pressed, and the release passes it to
 * choose() only when it is still over that entry.
 */
#include "features/chat/chat_list_plus_menu.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mobile {

ChatListPlusMenu::ChatListPlusMenu(QList<Entry> entries, int buttonTop, QWidget *parent)
    : ModalOverlay(parent), m_entries(std::move(entries)), m_buttonTop(buttonTop)
{
    setObjectName(QStringLiteral("ChatListPlusMenu"));
}

QRect ChatListPlusMenu::cardRect() const
{
    // In a 390 px wide overlay three entries give left 390 - 12 - 130 = 248 and height 3 * 44 + 8
    // = 140; the extra 8 px are the 4 px above and below the entries.
    return QRect(width() - kRightGap - kWidth, m_buttonTop + kBelowButton, kWidth,
                 int(m_entries.size()) * kEntryHeight + 8);
}

QRect ChatListPlusMenu::entryRect(int index) const
{
    const QRect card = cardRect();
    return QRect(card.left(), card.top() + 4 + index * kEntryHeight, card.width(), kEntryHeight);
}

void ChatListPlusMenu::choose(int index)
{
    // The isFinished() check keeps a second call on a closed menu from running an action again.
    if (index < 0 || index >= m_entries.size() || isFinished())
        return;
    // Copied before finish(), so the call below uses a local and no longer depends on the closed
    // menu's entries.
    const std::function<void()> action = m_entries[index].action;
    finish();
    if (action)
        action();
}

void ChatListPlusMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // A soft shadow under the card.
    for (int i = 1; i <= 6; ++i) {
        // Each pass is 1 px larger and nearly transparent. The passes overlap most next to the
        // card, so the shade fades outwards.
        QPainterPath shade;
        shade.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 10 + i, 10 + i);
        p.fillPath(shade, QColor(0, 0, 0, 5));
    }
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    // The notch: bottom-left, top middle, bottom-right, 6 px above the card's top edge
    // and 9 px from its right edge.
    const double notchRight = card.right() + 1 - 9;
    // The base lies 1 px inside the card, so the two shapes overlap and united() fills them as
    // one.
    const double base = card.top() + 1;
    QPainterPath notch;
    notch.moveTo(notchRight - kNotchW, base);
    notch.lineTo(notchRight - kNotchW / 2.0, base - kNotchH);
    notch.lineTo(notchRight, base);
    notch.closeSubpath();
    p.fillPath(path.united(notch), Qt::white);

    QFont f = font();
    f.setPixelSize(15);
    p.setFont(f);
    for (int i = 0; i < m_entries.size(); ++i) {
        const QRect r = entryRect(i);
        if (i == m_pressed)
            p.fillRect(r.adjusted(0, 0, 0, 0), QColor(0, 0, 0, 0x0D));
        const QPixmap &icon = m_entries[i].icon;
        // The width also serves as the height when centring, which suits square icons. Without an
        // icon the text starts at 16 + 0 + 8 = 24 px.
        const int iconW = icon.isNull() ? 0 : int(icon.deviceIndependentSize().width());
        p.drawPixmap(r.left() + 16, r.top() + (r.height() - iconW) / 2, icon);
        p.setPen(QColor(0x1A, 0x1A, 0x1A));
        p.drawText(QRect(r.left() + 16 + iconW + 8, r.top(), r.width() - 24 - iconW, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, m_entries[i].text);
    }
}

void ChatListPlusMenu::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    if (!cardRect().contains(pos)) {
        finish();
        return;
    }
    // A press on the card's 4 px padding matches no entry and leaves -1, so its release does
    // nothing.
    m_pressed = -1;
    for (int i = 0; i < m_entries.size(); ++i)
        if (entryRect(i).contains(pos))
            m_pressed = i;
    update();
}

void ChatListPlusMenu::mouseReleaseEvent(QMouseEvent *e)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    if (pressed >= 0 && entryRect(pressed).contains(e->position().toPoint()))
        choose(pressed);
}

} // namespace mobile
