/*
 * Makes a scroll area that scrolls only up and down and lets its parent's colour show through.
 */
#include "widgets/plain_scroll_area.h"

#include "widgets/pc/thin_scroll_bar.h"

#include <QScrollArea>

QScrollArea *plainScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // The viewport is a widget of its own, so it is kept from filling itself too.
    scroll->viewport()->setAutoFillBackground(false);
    styleThinScrollBar(scroll);
    return scroll;
}
