#pragma once
#include "widgets/app_navigator.h"
#include "widgets/pc/line_icons.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

// One entry of a desktop context menu: icon and label in `color` (black at 87 % when unset),
// optionally a grey text and a red dot at its right end.
struct DesktopContextMenuItem
{
    LineIcon icon;
    QString label;
    std::function<void()> onTap;
    std::optional<QColor> color = std::nullopt;
    QString trailing = {}; // grey text at the right end
    bool dot = false;      // a red dot at the right end
};

// A thin rule between groups of entries.
struct DesktopContextMenuDivider
{
};

using DesktopContextMenuEntry = std::variant<DesktopContextMenuItem, DesktopContextMenuDivider>;

// Size, placement and look of one menu. The defaults are the conversation list's menu.
struct DesktopContextMenuGeometry
{
    int width = 150;
    int itemHeight = 40;
    QPoint pointerOffset{0, 0}; // added to the asked-for position before it is pushed inside
    int edgeMargin = 10;        // distance kept from the window's edges when pushed inside
    int verticalPadding = 0;    // space above the first and below the last entry
    // true: the panel always stays `edgeMargin` inside every window edge. false: it moves
    // only when it would cross the right or bottom edge, and then to `edgeMargin` inside.
    bool keepMargin = false;
    // true: a press of any mouse button elsewhere closes it (else only the primary button).
    bool closeOnAnyButton = false;

    int cornerRadius = 6;
    int sideInset = 14;         // before the icon and after the label
    int iconGap = 10;           // between icon and label
    int fontPixelSize = 14;
    QColor hoverColor = QColor(0xF5, 0xF5, 0xF5);
    int hoverRadius = 0;        // corner radius of the hover shade
    bool border = false;        // a thin light grey outline
    int shadowBlur = 16;
    int shadowOffsetY = 4;
    QColor shadowColor = QColor(0, 0, 0, 60);

    // Height the placement reserves for `entryCount` entries: every entry counts as an item.
    int placementHeight(int entryCount) const { return 2 * verticalPadding + entryCount * itemHeight; }
};

// The small menu panel shown over the window by showDesktopContextMenu. A primary-button
// press anywhere else in the window closes it and still reaches what lies below; other
// buttons leave it open unless the geometry says closeOnAnyButton. At most one exists at a
// time.
class DesktopContextMenu : public QWidget, public BackLayer
{
    Q_OBJECT
public:
    static constexpr int kDividerHeight = 1;

    DesktopContextMenu(QList<DesktopContextMenuEntry> entries, DesktopContextMenuGeometry geometry = {},
                       QWidget *parent = nullptr);
    ~DesktopContextMenu() override;

    // The menu on screen, or null.
    static DesktopContextMenu *current();
    // Top-left of a menu of `entryCount` entries (dividers included) asked for at `pos` in a
    // window of `window` size: moved by the pointer offset, then pushed inside the window.
    static QPoint placement(QSize window, QPoint pos, int entryCount, const DesktopContextMenuGeometry &geometry = {});

    const QList<DesktopContextMenuEntry> &entries() const { return m_entries; }
    const DesktopContextMenuGeometry &geometry() const { return m_geometry; }
    // The entry's rectangle in the panel's coordinates.
    QRect entryRect(int index) const;
    int entryAt(const QPoint &pos) const;
    int hoveredEntry() const { return m_hover; }
    // Shows or hides the red dot of an item while the menu is open.
    void setDot(int index, bool on);
    // Removes the menu (no action runs).
    void dismiss();
    // The back keys remove it.
    bool dismissByBack() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHover(int index);

    QList<DesktopContextMenuEntry> m_entries;
    DesktopContextMenuGeometry m_geometry;
    QList<int> m_tops; // size entries + 1
    int m_hover = -1;
    int m_pressed = -1;
};

// Shows the menu at `windowPos` (coordinates of the window holding `context`), replacing
// any menu still shown; returns at once. Null when `context` has no window navigator.
DesktopContextMenu *showDesktopContextMenu(QWidget *context, QList<DesktopContextMenuEntry> entries,
                                           QPoint windowPos, DesktopContextMenuGeometry geometry = {});
