#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

// Drawings that stay the same from frame to frame (a picture clipped to rounded corners, a
// translucent shadow, a floating button) painted once into a pixmap and blitted after that.
// Qt's raster engine fills large clipped, scaled or translucent shapes by handing slices of
// the work to its global thread pool and waiting for them; done in every frame of a scroll
// that wakes other threads several times a frame, and each wake may wait for a CPU. A blit
// of an unscaled pixmap runs on the painting thread alone.
namespace paintcache {

// Draws what `paint` draws into a `box`-sized, transparent canvas (origin at the canvas's
// top-left, at the painter's device ratio, antialiased) at `box`'s position. The canvas is
// kept under `key` and its size and ratio; `key` must name everything the drawing depends on.
void draw(QPainter &p, const QRect &box, const QString &key, const std::function<void(QPainter &)> &paint);

// The cache key of a pixmap's contents (for keys of drawings made from it).
QString keyOf(const QPixmap &pm);
QString keyOf(const QImage &img);

// A transparent, premultiplied ARGB32 image of `size` (device-independent px) at `dpr`.
QImage canvas(QSize size, qreal dpr);

// Cuts the corners of `img` (premultiplied ARGB32) to a rounded rectangle of `radius`
// device-independent px, antialiased. Clipping a painter to a rounded path would send every
// fill through the thread pool (see above); this scales the corners' pixels directly.
void roundCorners(QImage &img, qreal radius);

// `img` drawn over the whole of a canvas of `size` at `dpr`, the corners then rounded.
QImage roundedPicture(const QImage &img, QSize size, qreal dpr, qreal radius);

// Lays black over `img` (premultiplied ARGB32) from `alphaTop` at the first row to
// `alphaBottom` at the last (0–255): a vertical shade without a gradient fill.
void shadeDown(QImage &img, int alphaTop, int alphaBottom);

} // namespace paintcache
