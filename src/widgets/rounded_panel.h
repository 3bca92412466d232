#pragma once
#include <QColor>
#include <QWidget>

// A filled rounded rectangle that other widgets sit on (viewer boxes, tool bars, menu
// cards). An edge colour draws a 1 px outline inside the rectangle.
class RoundedPanel : public QWidget
{
public:
    struct Style
    {
        QColor fill;
        qreal radius = 0;
        QColor edge = Qt::transparent;
        bool takesPresses = true; // presses stop here instead of reaching the parent
        bool clips = false;       // children are clipped to the rounded shape
    };

    RoundedPanel(const Style &style, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Style m_style;
};
