/*
 * Paints the contact rows with a tile, title and red marker, and the two-cell tab bar above the
 * lists. Both widgets keep a little state, and their setters schedule a repaint when a value
 * really changes, so a store refresh that brings the same value costs no drawing. A tap on the tab
 * bar updates its own selection first and then announces the tab, while a change made in code
 * stays silent.
 */
#include "features/contacts/contact_entries.h"

#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mobile {

ContactEntry::ContactEntry(const QString &title, const QColor &tile, const QPixmap &icon, QWidget *parent)
    : Pressable(parent), m_title(title), m_tile(tile), m_icon(icon)
{
    setAccessibleName(title);
    setFixedHeight(kHeight);
    setBackground(Qt::white);
    setPressedShade(Theme::color(Theme::kPressShade));
}

void ContactEntry::setDot(bool on)
{
    if (on != m_dot) {
        m_dot = on;
        update();
    }
}

void ContactEntry::setBadge(const QString &text)
{
    if (text != m_badge) {
        m_badge = text;
        update();
    }
}

void ContactEntry::paintEvent(QPaintEvent *e)
{
    // The base paints first, so that the tile, title and markers land on top of what it draws.
    Pressable::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int tile = 40;
    const QRectF tileRect(12, (height() - tile) / 2.0, tile, tile);
    QPainterPath path;
    path.addRoundedRect(tileRect, 8, 8);
    p.fillPath(path, m_tile);
    const QSizeF icon = m_icon.deviceIndependentSize();
    p.drawPixmap(QPointF(tileRect.center().x() - icon.width() / 2, tileRect.center().y() - icon.height() / 2), m_icon);
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(QColor(0x1A, 0x1A, 0x1A));
    // The text box starts at 66 and is 120 narrower than the row, which keeps 54 px free at the
    // right: at width 360 it spans 66 to 306, and a dot spans 334 to 344.
    p.drawText(QRect(66, 0, width() - 120, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x3B, 0x30));
    if (m_dot)
        p.drawEllipse(QRectF(width() - 16 - 10, (height() - 10) / 2.0, 10, 10));
    if (!m_badge.isEmpty()) {
        QFont bf = font();
        bf.setPixelSize(11);
        bf.setBold(true);
        // The minimum width equals the pill's height of 20, so with the corner radius of 10 a
        // short count becomes a circle; longer text gets 6 px on each side.
        const int w = std::max(20, QFontMetrics(bf).horizontalAdvance(m_badge) + 12);
        const QRectF pill(width() - 16 - w, (height() - 20) / 2.0, w, 20);
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(bf);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, m_badge);
    }
    // A faint divider under the entry, from the text on.
    p.fillRect(QRectF(66, height() - 0.5, width() - 66, 0.5), QColor(0xE6, 0xE6, 0xE6));
}

ContactTabBar::ContactTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactTabBar"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
}

void ContactTabBar::setCurrent(int tab)
{
    if (tab != m_current) {
        m_current = tab;
        update();
    }
}

void ContactTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QStringList titles{QStringLiteral("好友"), QStringLiteral("群聊")};
    const int half = width() / 2;
    QFont f = font();
    f.setPixelSize(15);
    for (int i = 0; i < 2; ++i) {
        const bool on = i == m_current;
        f.setBold(on);
        p.setFont(f);
        p.setPen(on ? Theme::color(Theme::kGreen) : QColor(0x66, 0x66, 0x66));
        const QRect cell(i * half, 0, half, height());
        p.drawText(cell, Qt::AlignCenter, titles[i]);
        if (on)
            p.fillRect(QRect(cell.center().x() - 14, height() - 3, 28, 3), Theme::color(Theme::kGreen));
    }
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), QColor(0xE6, 0xE6, 0xE6));
}

void ContactTabBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    // Splits at the same integer half as the painting: at width 375 the second tab begins at x
    // 187.
    const int tab = e->position().x() < width() / 2 ? 0 : 1;
    setCurrent(tab);
    emit tabChosen(tab);
}

} // namespace mobile
