#pragma once
// The parts the mobile profile and settings pages are made of: white rounded cards on the
// grey page, entry rows (an icon on a tinted square, the title, a chevron), switch rows
// and inset dividers.
#include "widgets/elided_label.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <functional>

class MobileAppBar;
class QLabel;
class QVBoxLayout;
class QWidget;
class RoundedPanel;
class SettingCell;
class SwitchCell;

namespace mobilesettings {

inline constexpr int kCardRadius = 12;
inline constexpr int kPageMargin = 12;

// Makes `page` a settings page: the grey ground, `bar` on top and a scrolling body; returns
// the body's column (12 from the edges, 12 between cards) for the cards.
QVBoxLayout *pageColumn(QWidget *page, MobileAppBar *bar);
// A plain-text label at `px` and `weight` in `colour` (a style-sheet colour).
QLabel *label(const QString &text, int px, int weight, const QString &colour, QWidget *parent);
// The same as one line cut with "…" to its width: for texts from outside, the user's own
// included. `textWidth`: it asks for its text's width (a value beside a row's title).
ElidedLabel *elidedLabel(int px, int weight, const QString &colour, QWidget *parent, bool textWidth = false);

// A white card with rounded corners; its rows go into `rows` (a column without spacing).
RoundedPanel *card(QWidget *parent, QVBoxLayout **rows, int radius = kCardRadius);
// A thin light-grey line, `left` and `right` in from the card's edges.
QWidget *divider(QWidget *parent, int left, int right = 0);
// The grey chevron at the end of a row that opens a page.
QLabel *chevron(QWidget *parent, int size = 20);
// An icon centred on a square of its colour at 12 % opacity.
QLabel *iconTile(const QPixmap &icon, const QColor &colour, int side, int radius, QWidget *parent);

struct Entry
{
    QString title;
    std::function<void()> onTap{};
    QPixmap icon{};      // none: no tile
    QColor tint{};
    int tileSide = 32;
    int tileRadius = 8;
    int height = 56;
    int titlePx = 16;
    QWidget *extra = nullptr; // before the chevron (a value, a dot)
    bool chevron = true;
};
// A transparent row for a card: shaded within the card's corners while pressed.
SettingCell *entryRow(const Entry &entry, QWidget *parent);

// The row of one switch, 50 high; the owner keeps the value (see SwitchCell).
SwitchCell *switchRow(const QString &title, bool value, std::function<void(bool)> onChanged, QWidget *parent);

} // namespace mobilesettings
