#include "widgets/pc/thin_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

void styleThinScrollBar(QAbstractScrollArea *area)
{
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:transparent;width:6px;margin:2px 0 2px 0;}"
        "QScrollBar::handle:vertical{background:#C8C8C8;border-radius:3px;min-height:24px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
}
