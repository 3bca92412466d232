/*
 * Paints tappable icon tiles and arranges them in a grid. addItem() places a tile by the number
 * already added, so the order of calls is the order on screen, and item() finds a tile again by
 * its label. A tap goes from the tile's click to the callback given with it.
 */
#include "features/chat/attach/attach_panel.h"

#include "widgets/pixel_font.h"

#include <QGridLayout>
#include <QPainter>

namespace mobile {

AttachItem::AttachItem(const QPixmap &icon, const QString &label, QWidget *parent)
    : Pressable(parent), m_icon(icon), m_label(label)
{
    setObjectName(QStringLiteral("AttachItem"));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(72, 84);
}

void AttachItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred in the fixed width: (72 - 52) / 2 leaves 10 px on each side.
    const QRectF tile((width() - 52) / 2.0, 6, 52, 52);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 14)); // light shadow
    // Drawn first and 1.5 px lower, so the tile painted over it leaves just a thin edge showing.
    p.drawRoundedRect(tile.translated(0, 1.5), 12, 12);
    p.setBrush(isPressed() ? QColor(0xEE, 0xEE, 0xEE) : QColor(Qt::white));
    p.drawRoundedRect(tile, 12, 12);
    p.drawPixmap(QRectF(tile.center().x() - 14, tile.center().y() - 14, 28, 28).toRect(), m_icon);
    p.setFont(pixelFont(12));
    p.setPen(QColor(0x66, 0x66, 0x66));
    p.drawText(QRect(0, 62, width(), 18), Qt::AlignCenter, m_label);
}

AttachPanel::AttachPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AttachPanel"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(12, 14, 12, 8);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(6);
    m_grid->setAlignment(Qt::AlignTop);
    // Equal stretch keeps the four columns in place when a row is not full.
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnStretch(c, 1);
}

AttachItem *AttachPanel::addItem(const QPixmap &icon, const QString &label, std::function<void()> onTap)
{
    auto *item = new AttachItem(icon, label, this);
    // The count before adding gives the cell: the sixth tile has n = 5, so row 1, column 1.
    const int n = int(m_items.size());
    m_grid->addWidget(item, n / 4, n % 4, Qt::AlignHCenter | Qt::AlignTop);
    m_items.append(item);
    connect(item, &AttachItem::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return item;
}

AttachItem *AttachPanel::item(const QString &label) const
{
    // With equal labels the first tile added wins.
    for (AttachItem *i : m_items)
        if (i->label() == label)
            return i;
    return nullptr;
}

} // namespace mobile
