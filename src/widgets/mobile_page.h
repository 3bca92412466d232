#pragma once
// The frame every mobile page shares: its ground colour, the app bar on top and a body
// that scrolls vertically.
#include <QColor>

class MobileAppBar;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace mobilepage {

// Paints `w`'s ground in `colour`.
void fill(QWidget *w, const QColor &colour);
// Fills `page`, gives it a column without margins and puts `bar` (may be null) at its top.
QVBoxLayout *column(QWidget *page, const QColor &colour, MobileAppBar *bar);
// Adds to `column` a frameless area that scrolls vertically only, over a body filled with
// `colour`; returns the body (the caller gives it a layout).
QWidget *scrollingBody(QVBoxLayout *column, const QColor &colour);

} // namespace mobilepage
