/*
 * Draws a button dressed as a search field. The base class paints first, so the icon and the hint
 * lie over its fill and shade.
 */
#include "widgets/search_entry.h"

#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"

#include <QPainter>

SearchEntry::SearchEntry(const QString &hint, const QColor &fill, int height, QWidget *parent)
    : Pressable(parent), m_hint(hint)
{
    setObjectName(QStringLiteral("SearchEntry"));
    setAccessibleName(hint);
    setFixedHeight(height);
    setBackground(fill);
    setRadius(8);
    setPressedShade(Theme::color(Theme::kPressShade));
}

void SearchEntry::paintEvent(QPaintEvent *e)
{
    Pressable::paintEvent(e);
    QPainter p(this);
    QFont f = font();
    f.setPixelSize(15);
    p.setFont(f);
    const QFontMetrics fm(f);
    const int icon = 18;
    const int w = icon + 6 + fm.horizontalAdvance(m_hint);
    // Icon, 6 px gap and hint are centred as one group: a 60 px hint in a 300 px box gives w = 84
    // and x = 108.
    const int x = (width() - w) / 2;
    const QColor grey = Theme::color(Theme::kTextHint);
    p.drawPixmap(x, (height() - icon) / 2, lineIcon(LineIcon::Search, icon, grey));
    p.setPen(grey);
    p.drawText(QRect(x + icon + 6, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, m_hint);
}
