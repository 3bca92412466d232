#pragma once
#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The round selection mark of pickers: a green disc with a white check when selected, an
// empty ring when not, the two cross-fading over 150 ms.
class SelectionMark : public QWidget
{
    Q_OBJECT
public:
    explicit SelectionMark(int size, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = true);
    // The ring of the unselected mark (grey on white, white on dark grounds).
    void setRingColor(const QColor &c);

    static constexpr int kFadeMs = 150;
    // Paints the mark in `r`; `t` runs from 0 (unselected) to 1 (selected).
    static void paint(QPainter &p, const QRectF &r, qreal t, const QColor &ring);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_selected = false;
    qreal m_t = 0;
    QColor m_ring;
    QVariantAnimation *m_anim = nullptr;
};
