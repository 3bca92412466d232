#pragma once
// The hover look the desktop's sticker cells share (the emoji panel's and the sticker
// library's): a grey rounded box that eases over 120 ms into light blue with a blue edge.
#include <QColor>
#include <QObject>
#include <QRectF>

class QPainter;
class QVariantAnimation;
class QWidget;

// A hover value moving between 0 and 1 over 120 ms, easing out; the owner repaints.
class HoverFade : public QObject
{
public:
    static constexpr int Ms = 120;
    explicit HoverFade(QWidget *owner);
    qreal value() const { return m_value; }
    void setHovered(bool on);

private:
    QWidget *m_owner;
    QVariantAnimation *m_anim;
    qreal m_value = 0;
};

// The box of a sticker cell: `idle` ground with a transparent edge at `hover` 0, #EAF2FF
// with a 1 px #3B82F6 edge at 1.
void paintStickerHoverBox(QPainter &p, const QRectF &box, qreal radius, const QColor &idle, qreal hover);
