#pragma once
#include <QGraphicsEffect>
#include <QImage>

// Clips a widget and its children to a rounded rectangle with smooth (antialiased) corners,
// where a widget mask would cut them in steps. The widget is drawn into a picture first,
// so keep it to panels of modest size (popup bodies, viewer boxes).
class RoundedClipEffect : public QGraphicsEffect
{
public:
    enum class Corners { All, Bottom };
    RoundedClipEffect(qreal radius, Corners corners, QObject *parent = nullptr);

protected:
    void draw(QPainter *painter) override;

private:
    const QImage &maskFor(const QSize &pixels, qreal dpr);

    qreal m_radius;
    Corners m_corners;
    QImage m_mask; // the shape at the last size drawn, opaque inside
};
