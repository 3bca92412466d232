#pragma once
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
    QString trailing = {};
    bool dot = false;
};

// A thin rule between groups of entries.
struct DesktopContextMenuDivider
{
};

using DesktopContextMenuEntry = std::variant<DesktopContextMenuItem, DesktopContextMenuDivider>;

// The small menu panel shown over the window by showDesktopContextMenu. A primary-button
// press anywhere else in the window closes it and still reaches what lies below; other
// buttons leave it open. At most one exists at a time.
class DesktopContextMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr int kEntryHeight = 40;   // an item
    static constexpr int kDividerHeight = 1;
    static constexpr int kEdgeGap = 10;       // kept from the window's right and bottom edges

    DesktopContextMenu(QList<DesktopContextMenuEntry> entries, QWidget *parent = nullptr, int width = kWidth);
    ~DesktopContextMenu() override;

    // The menu on screen, or null.
    static DesktopContextMenu *current();
    // Top-left of a menu of `entryCount` entries (dividers included) asked for at `pos` in a
    // window of `window` size: pushed left and up so that it stays inside. The placement
    // counts every entry as a full item.
    static QPoint placement(QSize window, QPoint pos, int entryCount, int width = kWidth);

    const QList<DesktopContextMenuEntry> &entries() const { return m_entries; }
    // The entry's rectangle in the panel's coordinates.
    QRect entryRect(int index) const;
    int entryAt(const QPoint &pos) const;
    int hoveredEntry() const { return m_hover; }
    // Shows or hides the red dot of an item while the menu is open.
    void setDot(int index, bool on);
    // Removes the menu (no action runs).
    void dismiss();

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
    QList<int> m_tops; // size entries + 1
    int m_hover = -1;
    int m_pressed = -1;
};

// Shows the menu at `windowPos` (coordinates of the window holding `context`), replacing
// any menu still shown; returns at once. Null when `context` has no window navigator.
DesktopContextMenu *showDesktopContextMenu(QWidget *context, QList<DesktopContextMenuEntry> entries,
                                           QPoint windowPos, int width = DesktopContextMenu::kWidth);
