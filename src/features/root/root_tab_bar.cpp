/*
 * Paints a four-tab bottom bar by hand and turns left clicks on it into tapped(). The setters
 * store a value and ask for a repaint; paintEvent then derives icons, labels and badges from those
 * values through the same rectangle helpers that callers can query. A tap does not change the
 * current tab here: the owner must answer tapped() with setCurrent(), or the highlight stays where
 * it was.
 */
#include "features/root/root_tab_bar.h"

#include "features_desktop/chat/chat_list_view.h"
#include "widgets/mobile_icons.h"
#include "widgets/pc/line_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Colours are 0xAARRGGBB as QColor::fromRgba reads them, so the leading FF has to stay: with 00
// there the item would be fully transparent.
constexpr unsigned kActive = 0xFF07C160;
constexpr unsigned kInactive = 0xFF8A8A8A;
constexpr unsigned kBorder = 0xFFEDEDED;
constexpr unsigned kBadgeRed = 0xFFF44336; // the material red of badges
constexpr int kIcon = 24;
constexpr int kIconTop = 8;
constexpr int kLabelPx = 12;

const char *const kLabels[RootTabBar::kCount] = {"消息", "通讯录", "发现", "我的"};

QPixmap tabIcon(int index, bool active)
{
    const QColor c = QColor::fromRgba(active ? kActive : kInactive);
    switch (index) {
    case 0: return lineIcon(active ? LineIcon::ChatFilled : LineIcon::Chat, kIcon, c);
    case 1: return lineIcon(active ? LineIcon::GroupFilled : LineIcon::Group, kIcon, c);
    case 2: return mobileIcon(active ? MobileIcon::CompassFilled : MobileIcon::Compass, kIcon, c);
    default: return lineIcon(active ? LineIcon::PersonFilled : LineIcon::Person, kIcon, c);
    }
}

QFont badgeFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(10);
    f.setBold(true);
    return f;
}

} // namespace

RootTabBar::RootTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RootTabBar"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
}

QString RootTabBar::unreadText(qint64 unread) { return chatrow::badgeText(unread); }

void RootTabBar::setCurrent(int index)
{
    if (m_current == index)
        return;
    m_current = index;
    update();
}

void RootTabBar::setUnread(qint64 unread)
{
    // RootTabPage calls this on every store change, so an equal count returns before update() and
    // costs no repaint.
    if (m_unread == unread)
        return;
    m_unread = unread;
    update();
}

void RootTabBar::setRequestDot(bool on)
{
    if (m_dot == on)
        return;
    m_dot = on;
    update();
}

QRect RootTabBar::itemRect(int index) const
{
    // Both edges come from the full width, so rounding leaves no gap: 375 px gives edges 0, 93,
    // 187, 281 and 375, items 93, 94, 94 and 94 px wide.
    const int left = width() * index / kCount;
    const int right = width() * (index + 1) / kCount;
    return QRect(left, 0, right - left, height());
}

QRect RootTabBar::iconRect(int index) const
{
    const QRect item = itemRect(index);
    // QRect::center() rounds down, hence the + 1: in an item spanning 0 to 99 the centre is 49 and
    // the icon starts at 38, with 38 px free on either side.
    return QRect(item.center().x() - kIcon / 2 + 1, kIconTop, kIcon, kIcon);
}

QRect RootTabBar::unreadBadgeRect() const
{
    // A pill at least 14 x 14 (5 px either side of the text, 1.5 px above and below); its
    // top-right corner 4 px above and 6 px right of the icon's.
    const QString text = unreadText(m_unread);
    if (text.isEmpty())
        return {};
    const QFontMetrics fm(badgeFont(font()));
    const int w = qMax(14, fm.horizontalAdvance(text) + 10);
    const int h = qMax(14, fm.height() + 3);
    const QRect icon = iconRect(0);
    // QRect::right() is the last pixel inside, so + 1 gives the edge: an icon ending at 61 and a
    // 14 px badge give 61 + 1 + 6 - 14 = 54.
    return QRect(icon.right() + 1 + 6 - w, icon.top() - 4, w, h);
}

QRect RootTabBar::dotRect() const
{
    if (!m_dot)
        return {};
    const QRect icon = iconRect(1);
    return QRect(icon.right() + 1 + 4 - 10, icon.top() - 4, 10, 10);
}

int RootTabBar::indexAt(const QPoint &pos) const
{
    if (!rect().contains(pos))
        return -1;
    return qBound(0, pos.x() * kCount / qMax(1, width()), kCount - 1);
}

void RootTabBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_pressed = indexAt(e->position().toPoint());
}

void RootTabBar::mouseReleaseEvent(QMouseEvent *e)
{
    const int at = indexAt(e->position().toPoint());
    // The check at >= 0 matters because -1 also means no press: without it a release outside the
    // bar with no recorded press would count as a tap.
    const bool tap = e->button() == Qt::LeftButton && at >= 0 && at == m_pressed;
    m_pressed = -1;
    if (tap)
        emit tapped(at);
}

void RootTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    // 0.8 px top border.
    p.fillRect(QRectF(0, 0, width(), 0.8), QColor::fromRgba(kBorder));
    QFont label = font();
    label.setPixelSize(kLabelPx);
    for (int i = 0; i < kCount; ++i) {
        const bool active = i == m_current;
        const QRect icon = iconRect(i);
        p.drawPixmap(icon.topLeft(), tabIcon(i, active));
        p.setFont(label);
        p.setPen(QColor::fromRgba(active ? kActive : kInactive));
        const QRect item = itemRect(i);
        p.drawText(QRect(item.left(), icon.bottom() + 3, item.width(), kLabelPx + 6), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromUtf8(kLabels[i]));
    }
    // Drawn after all tabs so no icon or label covers it; an empty rectangle means there is
    // nothing to show.
    if (const QRect b = unreadBadgeRect(); !b.isEmpty()) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(b), 9, 9);
        p.fillPath(pill, QColor::fromRgba(kBadgeRed));
        p.setFont(badgeFont(font()));
        p.setPen(Qt::white);
        p.drawText(b, Qt::AlignCenter, unreadText(m_unread));
    }
    if (const QRect d = dotRect(); !d.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kBadgeRed));
        p.drawEllipse(QRectF(d));
    }
}
