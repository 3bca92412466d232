/*
 * Assembles a mobile page from plain widgets: column prepares the page and its layout, and
 * scrollingBody then adds the scrolling part to that layout.
 */
#include "widgets/mobile_page.h"

#include "widgets/mobile_app_bar.h"
#include "widgets/pc/thin_scroll_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace mobilepage {

void fill(QWidget *w, const QColor &colour)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

QVBoxLayout *column(QWidget *page, const QColor &colour, MobileAppBar *bar)
{
    fill(page, colour);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (bar) {
        // The page becomes the bar's owner and deletes it with its other children.
        bar->setParent(page);
        col->addWidget(bar);
    }
    return col;
}

// `column` must already be set on a widget, which becomes the scroll area's parent.
QWidget *scrollingBody(QVBoxLayout *column, const QColor &colour)
{
    auto *scroll = new QScrollArea(column->parentWidget());
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so its content has to fit that width: there is no
    // horizontal bar to reach the rest.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(scroll, colour);
    auto *body = new QWidget(scroll);
    fill(body, colour);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return body;
}

} // namespace mobilepage
