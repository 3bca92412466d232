#pragma once
// Pieces shared by the desktop dialogs: the card's margins, its title and the button row.
#include <QString>

class HoverButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace pcdialog {

inline constexpr int kCardPadding = 20;

// A column layout on `card` with the dialog margins.
QVBoxLayout *cardLayout(QWidget *card);
// The heading: bold, dark, plain text, eliding nothing (it wraps).
QLabel *title(const QString &text, QWidget *parent);
// A grey, wrapping, plain-text paragraph whose lines end between words (PlacedLabel).
QLabel *paragraph(const QString &text, QWidget *parent);
// Right-aligned row holding `cancel` and `confirm`.
QHBoxLayout *buttonRow(HoverButton *cancel, HoverButton *confirm);

} // namespace pcdialog
