/*
 * Renders the widget into an image cleared first, since a new QImage holds uninitialised pixels,
 * then encodes it in memory.
 */
#include "widgets/widget_png.h"

#include <QBuffer>
#include <QImage>
#include <QWidget>

QByteArray renderWidgetPng(const QWidget *widget)
{
    QImage img(widget->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const_cast<QWidget *>(widget)->render(&img);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, "PNG"))
        return {};
    return png;
}
