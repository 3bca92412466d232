#pragma once
#include <QColor>
#include <QWidget>
#include <functional>

// A surface that reacts to a click: shaded while pressed (and optionally while hovered),
// a click is a release inside after a press inside. The base of rows and highlights.
class Pressable : public QWidget
{
    Q_OBJECT
public:
    explicit Pressable(QWidget *parent = nullptr);

    void setOnTap(std::function<void()> tap);
    bool hasTap() const { return bool(m_tap); }
    void setBackground(QColor c) { m_background = c; update(); }
    void setPressedShade(QColor c) { m_pressedShade = c; }
    void setHoverShade(QColor c) { m_hoverShade = c; }
    void setRadius(int r) { m_radius = r; }
    bool isPressed() const { return m_pressed; }
    bool isHovered() const { return m_hover; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void setPressed(bool on);

    std::function<void()> m_tap;
    QColor m_background = Qt::transparent;
    QColor m_pressedShade = Qt::transparent;
    QColor m_hoverShade = Qt::transparent;
    int m_radius = 0;
    bool m_pressed = false;
    bool m_hover = false;
};
