#pragma once
#include <QSize>
#include <QString>

class QHBoxLayout;
class QLabel;
class QWidget;

// Shows `content` in a modal box of `box` size (at most 720 x 820, and the window less a
// margin); a click
// outside or Esc closes it, as does the content through ModalOverlay::closeWith.
void showPopupDialog(QWidget *context, QWidget *content, QSize box);

// A plain-text label (text from users or the server never renders as markup).
QLabel *plainLabel(const QString &text, const QString &style, QWidget *parent);
// The header row of a dialog: its title at the left, a close cross at the right that
// closes the dialog's overlay.
QHBoxLayout *dialogHeader(QWidget *dialog, const QString &title);
