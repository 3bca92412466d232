#pragma once
// Small pieces shared by the group popups.
#include "widgets/desktop_popup.h"

class PcBusyButton;

// A white layer at 55 % with a ring that covers its parent while a request runs; hidden
// until shown, it follows the parent's size.
class BusyVeil : public QWidget
{
public:
    explicit BusyVeil(QWidget *parent);
    void setBusy(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

namespace grouppopup {

// The popup holding `body` is still on screen (not closed or closing).
bool isShown(const QWidget *body);
// Closes the popup holding `body` with `result` when it is still shown.
void close(const QWidget *body, const QVariant &result);
// Gives `field` the keyboard once the popup holding `body` stands (call from showEvent).
void focusOnOpen(const QWidget *body, QWidget *field);
// The 30 px rounded button of a popup's title bar ("保存", "完成").
PcBusyButton *barButton(const QString &label);
// A popup with the back button and the given size range.
DesktopPopupOptions sized(int minWidth, int maxWidth, int minHeight, int maxHeight, bool showClose = true);

} // namespace grouppopup
