#pragma once
class QScrollArea;
class QWidget;

// A vertical scroll area without frame, horizontal bar or ground of its own: the column of
// a drawer or a popup body on its parent's colour. Its widget follows its width.
QScrollArea *plainScrollArea(QWidget *parent);
