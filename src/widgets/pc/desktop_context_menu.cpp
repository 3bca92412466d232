/*
 * Lays out, places, paints and runs a small menu panel that lies over a window as an overlay.
 * showDesktopContextMenu dismisses the menu held in g_current, computes a position, then records
 * the new menu and gives it to the navigator. The constructor turns the entries into offsets in
 * m_tops, which painting and hit testing read through entryRect. While the menu is open an
 * application-wide filter looks for presses elsewhere; a press and release on one item dismisses
 * the menu and then runs its action.
 */
#include "widgets/pc/desktop_context_menu.h"

#include "widgets/app_navigator.h"
#include "utils/shown_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <algorithm>

namespace {

// Turns null by itself when the menu is destroyed by other means than dismiss, so current() gives
// no stale pointer.
QPointer<DesktopContextMenu> g_current;

constexpr int kIconSize = 18;
const QColor kBlack87(0, 0, 0, 222);
const QColor kTrailingGrey(0x9E, 0x9E, 0x9E);
const QColor kDotRed(0xFF, 0x3B, 0x30);
constexpr int kDotSize = 8;
constexpr int kTrailingGap = 8;

bool isDivider(const DesktopContextMenuEntry &e) { return std::holds_alternative<DesktopContextMenuDivider>(e); }

} // namespace

DesktopContextMenu::DesktopContextMenu(QList<DesktopContextMenuEntry> entries, DesktopContextMenuGeometry geometry,
                                       QWidget *parent)
    : QWidget(parent), m_entries(std::move(entries)), m_geometry(std::move(geometry))
{
    setObjectName(QStringLiteral("DesktopContextMenu"));
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    int y = m_geometry.verticalPadding;
    for (const auto &e : m_entries) {
        // Each entry's top, then one closing value. With the default geometry an item, a divider
        // and an item give 0, 40, 41 and 81, so the last entry also has a next top to subtract
        // from.
        m_tops.append(y);
        y += isDivider(e) ? kDividerHeight : m_geometry.itemHeight;
    }
    m_tops.append(y);
    setFixedSize(m_geometry.width, y + m_geometry.verticalPadding);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(m_geometry.shadowBlur);
    shadow->setOffset(0, m_geometry.shadowOffsetY);
    shadow->setColor(m_geometry.shadowColor);
    setGraphicsEffect(shadow);
    // On the application, because presses elsewhere go to widgets that this panel is no parent of.
    qApp->installEventFilter(this);
}

DesktopContextMenu::~DesktopContextMenu()
{
    // The application object may already be gone when the menu is destroyed at exit.
    if (qApp)
        qApp->removeEventFilter(this);
}

DesktopContextMenu *DesktopContextMenu::current() { return g_current; }

QPoint DesktopContextMenu::placement(QSize window, QPoint pos, int entryCount, const DesktopContextMenuGeometry &g)
{
    const int width = g.width;
    const int height = g.placementHeight(entryCount);
    const int margin = g.edgeMargin;
    const int reach = g.keepMargin ? margin : 0; // how close to an edge the panel may come
    int left = pos.x() + g.pointerOffset.x();
    int top = pos.y() + g.pointerOffset.y();
    // With the defaults, a window 400 wide and x = 300, 300 + 150 exceeds 400, so left becomes 400
    // - 150 - 10 = 240. At x = 250 the panel just touches the edge and stays, unless keepMargin
    // adds 10 to the test.
    if (left + width + reach > window.width())
        left = window.width() - width - margin;
    if (top + height + reach > window.height())
        top = window.height() - height - margin;
    // Runs after the pushes above, so in a window too small for the panel the left and top margins
    // win.
    if (g.keepMargin) {
        left = std::max(left, margin);
        top = std::max(top, margin);
    }
    return {left, top};
}

QRect DesktopContextMenu::entryRect(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    return QRect(0, m_tops[index], width(), m_tops[index + 1] - m_tops[index]);
}

// Gives -1 for dividers, padding and points outside the panel.
int DesktopContextMenu::entryAt(const QPoint &pos) const
{
    if (!rect().contains(pos))
        return -1;
    for (int i = 0; i < m_entries.size(); ++i)
        if (!isDivider(m_entries[i]) && entryRect(i).contains(pos))
            return i;
    return -1;
}

void DesktopContextMenu::setDot(int index, bool on)
{
    // The divider test has to come before std::get, which throws when the entry holds the other
    // type.
    if (index < 0 || index >= m_entries.size() || isDivider(m_entries[index]))
        return;
    auto &item = std::get<DesktopContextMenuItem>(m_entries[index]);
    if (item.dot == on)
        return;
    item.dot = on;
    update(entryRect(index));
}

void DesktopContextMenu::dismiss()
{
    // Cleared at once, since the object lives on until the event loop deletes it. Deletion is
    // deferred because dismiss is called from this menu's own event handlers.
    if (g_current == this)
        g_current = nullptr;
    qApp->removeEventFilter(this);
    hide();
    deleteLater();
}

bool DesktopContextMenu::dismissByBack()
{
    // True between dismiss and the actual deletion, when there is nothing left to close.
    if (isHidden())
        return false;
    dismiss();
    return true;
}

// Watches presses in the window without taking them: the press goes on to its widget.
bool DesktopContextMenu::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // Leaves out other windows, the panel itself and its children.
    if (w->window() != window() || w == this || isAncestorOf(w))
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    // An event without a device counts as a mouse press; touch and pen presses do not close the
    // menu here.
    const bool mouse = !me->device() || me->device()->type() == QInputDevice::DeviceType::Mouse;
    // buttons() includes the button just pressed, so a left press while the right one is held is
    // not primary-only.
    const bool primaryOnly = me->button() == Qt::LeftButton && me->buttons() == Qt::LeftButton;
    if (mouse && (primaryOnly || m_geometry.closeOnAnyButton))
        dismiss();
    return false;
}

void DesktopContextMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesktopContextMenuGeometry &g = m_geometry;
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), g.cornerRadius, g.cornerRadius);
    p.fillPath(panel, Qt::white);
    // Keeps hover shades and dividers from painting over the rounded corners.
    p.setClipPath(panel);
    QFont f = font();
    f.setPixelSize(g.fontPixelSize);
    p.setFont(f);
    for (int i = 0; i < m_entries.size(); ++i) {
        const QRect r = entryRect(i);
        if (isDivider(m_entries[i])) {
            p.fillRect(QRect(r.left() + 10, r.top(), r.width() - 20, kDividerHeight), QColor(0xE6, 0xE6, 0xE6));
            continue;
        }
        const auto &item = std::get<DesktopContextMenuItem>(m_entries[i]);
        if (i == m_hover) {
            QPainterPath shade;
            shade.addRoundedRect(QRectF(r), g.hoverRadius, g.hoverRadius);
            p.fillPath(shade, g.hoverColor);
        }
        const QColor ink = item.color.value_or(kBlack87);
        p.drawPixmap(r.left() + g.sideInset, r.top() + (r.height() - kIconSize) / 2, lineIcon(item.icon, kIconSize, ink));
        const int textLeft = r.left() + g.sideInset + kIconSize + g.iconGap;
        // The right end is filled from right to left, and the label gets what remains.
        // QRect::right() is one less than the edge, hence the + 1. In a 150 px panel with the
        // defaults this is 136; a dot takes it to 128 and its gap to 120. With textLeft at 42 the
        // label has 78 px.
        int textRight = r.right() + 1 - g.sideInset;
        if (item.dot) {
            textRight -= kDotSize;
            p.setPen(Qt::NoPen);
            p.setBrush(kDotRed);
            p.drawEllipse(QRect(textRight, r.center().y() - kDotSize / 2, kDotSize, kDotSize));
            textRight -= kTrailingGap;
        }
        if (!item.trailing.isEmpty()) {
            QFont small = f;
            small.setPixelSize(12);
            p.setFont(small);
            const int w = QFontMetrics(small).horizontalAdvance(item.trailing);
            p.setPen(kTrailingGrey);
            p.drawText(QRect(textRight - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, item.trailing);
            // Restored because the label is drawn and elided with the painter's current font.
            p.setFont(f);
            textRight -= w + kTrailingGap;
        }
        const QRect text(textLeft, r.top(), textRight - textLeft, r.height());
        p.setPen(ink);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, showntext::elided(p.fontMetrics(), item.label, Qt::ElideRight, text.width()));
    }
    if (g.border) {
        // The outline runs along the clip's edge, so clipping would shave it. The half-pixel inset
        // puts the 1 px pen wholly inside the panel.
        p.setClipping(false);
        p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), g.cornerRadius, g.cornerRadius);
    }
}

void DesktopContextMenu::setHover(int index)
{
    if (index == m_hover)
        return;
    m_hover = index;
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void DesktopContextMenu::mouseMoveEvent(QMouseEvent *event) { setHover(entryAt(event->position().toPoint())); }

void DesktopContextMenu::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the left press began, so that a release over a different item runs nothing.
    m_pressed = event->button() == Qt::LeftButton ? entryAt(event->position().toPoint()) : -1;
    event->accept();
}

// The menu goes first, then the action runs (it may open another menu or a dialog).
void DesktopContextMenu::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = event->button() == Qt::LeftButton ? entryAt(event->position().toPoint()) : -1;
    const bool tapped = index >= 0 && index == m_pressed;
    m_pressed = -1;
    if (!tapped)
        return;
    // Copied before dismiss: the action may run an event loop in which this menu is deleted, so
    // nothing after this point may rely on its members.
    const std::function<void()> onTap = std::get<DesktopContextMenuItem>(m_entries[index]).onTap;
    dismiss();
    if (onTap)
        onTap();
}

void DesktopContextMenu::leaveEvent(QEvent *) { setHover(-1); }

DesktopContextMenu *showDesktopContextMenu(QWidget *context, QList<DesktopContextMenuEntry> entries, QPoint windowPos,
                                           DesktopContextMenuGeometry geometry)
{
    // Done before the navigator check, so the old menu closes even when null is returned.
    if (g_current)
        g_current->dismiss();
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return nullptr;
    // The count and the position are taken before `entries` and `geometry` are moved from.
    const int count = int(entries.size());
    const QPoint at = DesktopContextMenu::placement(nav->size(), windowPos, count, geometry);
    auto *menu = new DesktopContextMenu(std::move(entries), std::move(geometry));
    menu->move(at);
    g_current = menu;
    nav->addOverlay(menu);
    return menu;
}
