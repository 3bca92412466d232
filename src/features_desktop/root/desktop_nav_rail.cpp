/*
 * Draws the narrow bar at the window's left edge and turns mouse presses on it into signals. Three
 * items report their tab index, which the rail passes on as tabClicked; it changes no selection
 * itself, so its owner must call setSelected back. The two badges sit in no layout: they float
 * over the chats item and the profile block, and placeBadges has to run again whenever their text
 * or the rail's size changes.
 */
#include "features_desktop/root/desktop_nav_rail.h"

#include "features_desktop/root/profile_menu.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kRailWidth = 60;
constexpr int kItemHeight = 56;
constexpr int kIconSize = 26;
constexpr int kBadgeGap = 6; // between the connection badge and the profile block
} // namespace

UnreadBadge::UnreadBadge(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("unreadBadge"));
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("#unreadBadge{background:#FF3B30;color:white;font-size:10px;font-weight:600;"
                                 "border-radius:8px;padding:0 4px;}"));
    setFixedHeight(16);
    setCount(0);
}

QString UnreadBadge::textFor(int count)
{
    if (count < 1)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

void UnreadBadge::setCount(int count)
{
    // m_count starts at -1, so the constructor's setCount(0) gets past this test and hides the
    // empty pill; with a start value of 0 it would return here.
    if (count == m_count)
        return;
    m_count = count;
    setText(textFor(count));
    // As wide as the fixed height of 16 at least, so with the 8 px radius a single digit sits in a
    // circle.
    setMinimumWidth(16);
    adjustSize();
    setVisible(count >= 1);
}

ConnectionBadge::ConnectionBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectionBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#connectionBadge{background:rgba(0,0,0,200);border-radius:8px;}"));
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(5, 1, 6, 1);
    lay->setSpacing(2);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setStyleSheet(QStringLiteral("color:white;font-size:10px;"));
    lay->addWidget(m_icon);
    lay->addWidget(m_text);
    hide();
}

void ConnectionBadge::setState(bool connecting, bool connected)
{
    m_connecting = connecting;
    m_connected = connected;
    const QString t = text();
    if (t.isEmpty()) {
        hide();
        return;
    }
    // The text decides the width, so the caller has to run placeBadges afterwards to keep the pill
    // centred.
    m_icon->setPixmap(lineIcon(connecting ? LineIcon::Wifi : LineIcon::WifiOff, 11, Qt::white));
    m_text->setText(t);
    adjustSize();
    show();
    raise();
}

QString ConnectionBadge::text() const
{
    // Connecting wins over connected: (true, true) still reads as connecting. Only (false, true)
    // gives the empty text on which setState hides the pill.
    if (m_connecting)
        return QStringLiteral("连接中");
    return m_connected ? QString() : QStringLiteral("离线");
}

NavItem::NavItem(int tab, QWidget *parent) : QWidget(parent), m_tab(tab)
{
    setFixedHeight(kItemHeight);
    setCursor(Qt::PointingHandCursor);
}

void NavItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void NavItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_hover)
        p.fillRect(rect(), Theme::color(Theme::kHoverShade));
    // Both tables are indexed by m_tab without a check, so a tab must be 0 to 2 and the two orders
    // must match.
    static const LineIcon outlined[] = {LineIcon::Chat, LineIcon::Person, LineIcon::Group};
    static const LineIcon filled[] = {LineIcon::ChatFilled, LineIcon::PersonFilled, LineIcon::GroupFilled};
    const QPixmap pm = m_selected ? lineIcon(filled[m_tab], kIconSize, Theme::color(Theme::kGreen))
                                  : lineIcon(outlined[m_tab], kIconSize, QColor(0x55, 0x55, 0x55));
    p.drawPixmap((width() - kIconSize) / 2, (height() - kIconSize) / 2, pm);
}

void NavItem::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void NavItem::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

void NavItem::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit clicked(m_tab);
}

void NavItem::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The second press of a double click arrives here instead of in mousePressEvent, so a double
    // click emits clicked once and then doubleClicked once.
    if (e->button() == Qt::LeftButton)
        emit doubleClicked(m_tab);
}

DesktopNavRail::DesktopNavRail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopNavRail"));
    setFixedWidth(kRailWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    setPalette(pal);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 20, 0, 20);
    lay->setSpacing(0);
    for (int tab = 0; tab < 3; ++tab) {
        m_items[tab] = new NavItem(tab, this);
        lay->addWidget(m_items[tab]);
        connect(m_items[tab], &NavItem::clicked, this, &DesktopNavRail::tabClicked);
    }
    connect(m_items[0], &NavItem::doubleClicked, this, &DesktopNavRail::chatsDoubleClicked);
    lay->addStretch(1);
    m_profile = new ProfileMenu(this);
    lay->addWidget(m_profile, 0, Qt::AlignHCenter);

    // Created after the items and the profile block and left out of the layout, so they can
    // overlap them.
    m_unread = new UnreadBadge(this);
    m_connection = new ConnectionBadge(this);
    setSelected(0);
    new WindowDragArea(this, false);
}

void DesktopNavRail::setSelected(int tab)
{
    for (int i = 0; i < 3; ++i)
        m_items[i]->setSelected(i == tab);
}

void DesktopNavRail::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeBadges();
}

void DesktopNavRail::placeBadges()
{
    // Top-right corner of the chats icon.
    const QRect item = m_items[0]->geometry();
    m_unread->adjustSize();
    // With the chats item at (0, 20), 60 by 56, the centre is (29, 47), so the pill's corner lands
    // at 29 + 13 - 6 = 36 and 47 - 13 - 6 = 28.
    m_unread->move(item.center().x() + kIconSize / 2 - 6, item.center().y() - kIconSize / 2 - 6);
    m_unread->raise();
    // Centred over the avatar and clear of it: its bottom 6 px above the profile block (a
    // top 18 px above the block, as first drawn, laid the pill on the avatar's top).
    m_connection->adjustSize();
    const QRect block = m_profile->geometry();
    // A block top of 700 and a badge 16 high give y = 700 - 6 - 16 = 678.
    m_connection->move(block.center().x() - m_connection->width() / 2, block.top() - kBadgeGap - m_connection->height());
    m_connection->raise();
}
