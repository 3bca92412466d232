/*
 * Keeps painted pixmaps for reuse and offers the pixel work for preparing pictures. draw() looks
 * for a pixmap under the key, size and device ratio, and calls the paint function only on a miss.
 * roundedPicture() draws onto a canvas() and then cuts its corners; roundCorners() and shadeDown()
 * change premultiplied ARGB images in place and leave other formats as they are. All callers share
 * one cache, so their keys must not collide.
 */
#include "widgets/paint_cache.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QtMath>

namespace {

// A few screens of bubbles at twice the device ratio; costs are in KiB.
constexpr int kCacheKiB = 24 * 1024;

QCache<QString, QPixmap> &cache()
{
    static QCache<QString, QPixmap> c(kCacheKiB);
    return c;
}

// Coverage (0–255) of the pixels of a `r` x `r` top-left corner by a circle of radius `r`
// centred at (r, r), from 4 x 4 samples per pixel.
QList<uchar> cornerCoverage(int r)
{
    QList<uchar> cov(qsizetype(r) * r);
    for (int y = 0; y < r; ++y)
        for (int x = 0; x < r; ++x) {
            int inside = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double dx = x + (i + 0.5) / 4 - r, dy = y + (j + 0.5) / 4 - r;
                    inside += dx * dx + dy * dy <= double(r) * r ? 1 : 0;
                }
            // Adding 8 rounds to the nearest value. For r = 1, 13 of the 16 samples lie inside:
            // (13 * 255 + 8) / 16 = 207.
            cov[qsizetype(y) * r + x] = uchar((inside * 255 + 8) / 16);
        }
    return cov;
}

inline QRgb scaled(QRgb px, uint a)
{
    // Premultiplied: every channel, alpha included, by a / 255.
    const auto mul = [a](uint v) { return (v * a + 127) / 255; };
    return qRgba(mul(qRed(px)), mul(qGreen(px)), mul(qBlue(px)), mul(qAlpha(px)));
}

} // namespace

namespace paintcache {

QImage canvas(QSize size, qreal dpr)
{
    // Rounded up so that a fractional ratio loses no edge pixel: 33 * 1.5 = 49.5 gives 50.
    QImage img(qCeil(size.width() * dpr), qCeil(size.height() * dpr), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return img;
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

void roundCorners(QImage &img, qreal radius)
{
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int w = img.width(), h = img.height();
    // In device pixels, and at most half of each side; otherwise corners would overlap and shared
    // pixels be scaled twice. Radius 12 at ratio 2 is 24, but an image 40 pixels high limits it to
    // 20.
    const int r = std::min({qRound(radius * img.devicePixelRatio()), w / 2, h / 2});
    if (r < 1)
        return;
    const QList<uchar> cov = cornerCoverage(r);
    for (int y = 0; y < r; ++y) {
        auto *top = reinterpret_cast<QRgb *>(img.scanLine(y));
        auto *bottom = reinterpret_cast<QRgb *>(img.scanLine(h - 1 - y));
        for (int x = 0; x < r; ++x) {
            const uint a = cov[qsizetype(y) * r + x];
            if (a == 255)
                continue;
            top[x] = scaled(top[x], a);
            top[w - 1 - x] = scaled(top[w - 1 - x], a);
            bottom[x] = scaled(bottom[x], a);
            bottom[w - 1 - x] = scaled(bottom[w - 1 - x], a);
        }
    }
}

void shadeDown(QImage &img, int alphaTop, int alphaBottom)
{
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int h = img.height();
    for (int y = 0; y < h; ++y) {
        // Dividing by h - 1 lets the last row reach alphaBottom exactly: 0 to 100 over 5 rows
        // gives 0, 25, 50, 75, 100. A single row would divide by zero, so it takes alphaTop.
        const int a = h > 1 ? alphaTop + (alphaBottom - alphaTop) * y / (h - 1) : alphaTop;
        const uint keep = uint(255 - std::clamp(a, 0, 255));
        const uint add = 255 - keep; // black at alpha a over premultiplied pixels
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = row[x];
            const auto mul = [keep](uint v) { return (v * keep + 127) / 255; };
            // Black adds nothing to the colours, only to alpha. Opaque white at a = 51 becomes 204
            // in each colour, with alpha 204 + 51 = 255.
            row[x] = qRgba(mul(qRed(px)), mul(qGreen(px)), mul(qBlue(px)), mul(qAlpha(px)) + add);
        }
    }
}

QString keyOf(const QPixmap &pm)
{
    return QString::number(pm.cacheKey(), 16);
}

QString keyOf(const QImage &img)
{
    return QString::number(img.cacheKey(), 16);
}

QImage roundedPicture(const QImage &img, QSize size, qreal dpr, qreal radius)
{
    QImage body = canvas(size, dpr);
    {
        // The inner block ends the painter before roundCorners() touches the pixels. The image is
        // stretched to `size`, whatever its proportions.
        QPainter b(&body);
        b.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), img);
    }
    roundCorners(body, radius);
    return body;
}

void draw(QPainter &p, const QRect &box, const QString &key, const std::function<void(QPainter &)> &paint)
{
    if (box.isEmpty())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The box's position is left out, so one pixmap serves every place; `paint` has to draw from
    // (0, 0). Whatever else changes the look, such as a colour, must be part of `key`, or an
    // outdated pixmap is shown.
    const QString full = key + u'@' + QString::number(box.width()) + u'x' + QString::number(box.height()) + u'@'
        + QString::number(dpr);
    if (const QPixmap *hit = cache().object(full)) {
        p.drawPixmap(box.topLeft(), *hit);
        return;
    }
    const QSize px(qCeil(box.width() * dpr), qCeil(box.height() * dpr));
    auto *made = new QPixmap(px);
    made->setDevicePixelRatio(dpr);
    made->fill(Qt::transparent);
    {
        QPainter q(made);
        q.setRenderHint(QPainter::Antialiasing);
        paint(q);
    }
    // Drawn before the insert, which takes ownership and may delete the pixmap.
    p.drawPixmap(box.topLeft(), *made);
    const int kib = std::max(1, int(qint64(px.width()) * px.height() * 4 / 1024));
    cache().insert(full, made, kib); // deletes it at once when it is too big to keep
}

} // namespace paintcache
