#pragma once
#include <QSize>

class QWidget;

// Shows `content` in a modal box of `box` size (at most 720 x 820 and the window); a click
// outside closes it, as does the content through ModalOverlay::closeWith.
void showPopupDialog(QWidget *context, QWidget *content, QSize box);
