/*
 * Gives both scroll bars of an area the same thin style, each with its own style sheet because
 * thickness is a width on one and a height on the other.
 */
#include "widgets/pc/thin_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

void styleThinScrollBar(QAbstractScrollArea *area, const QColor &track)
{
    // The alpha must be part of the name: the default transparent track gives "#00000000", while a
    // name without alpha would be "#000000", a solid black track.
    const QString ground = track.name(QColor::HexArgb);
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{background:%1;width:6px;margin:2px 0 2px 0;}"
                       "QScrollBar::handle:vertical{background:#C8C8C8;border-radius:3px;min-height:24px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                       "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
            .arg(ground));
    area->horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal{background:%1;height:6px;margin:0 2px 0 2px;}"
                       "QScrollBar::handle:horizontal{background:#C8C8C8;border-radius:3px;min-width:24px;}"
                       "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0;}"
                       "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:transparent;}")
            .arg(ground));
}
