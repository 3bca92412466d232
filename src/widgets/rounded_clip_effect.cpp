/*
 * Takes the widget's picture, keeps what a rounded mask covers and paints the result in its place.
 * The mask is cached and made anew when the pixel size or device pixel ratio changes; radius and
 * corners are fixed at construction, so they need no check.
 */
#include "widgets/rounded_clip_effect.h"

#include <QPainter>
#include <QPainterPath>

RoundedClipEffect::RoundedClipEffect(qreal radius, Corners corners, QObject *parent)
    : QGraphicsEffect(parent), m_radius(radius), m_corners(corners)
{
}

const QImage &RoundedClipEffect::maskFor(const QSize &pixels, qreal dpr)
{
    if (m_mask.size() == pixels && qFuzzyCompare(m_mask.devicePixelRatio(), dpr))
        return m_mask;
    m_mask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_mask.setDevicePixelRatio(dpr);
    m_mask.fill(Qt::transparent);
    // The painter works in logical units: 200 pixels at a ratio of 2 are 100 units.
    const QRectF r(QPointF(0, 0), QSizeF(pixels) / dpr);
    QPainterPath path;
    // Only the bottom corners: the top edge runs on under the shape's straight part.
    path.addRoundedRect(m_corners == Corners::Bottom ? r.adjusted(0, -m_radius, 0, 0) : r, m_radius, m_radius);
    QPainter p(&m_mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, Qt::black);
    return m_mask;
}

void RoundedClipEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(source.devicePixelRatio());
    {
        // This painter lives in its own block so that it has ended before the image is drawn.
        QPainter p(&image);
        // DestinationIn multiplies the picture by the mask's alpha: opaque keeps a pixel,
        // transparent removes it, and the antialiased edge fades it.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, maskFor(image.size(), image.devicePixelRatio()));
    }
    painter->drawImage(offset, image);
}
