#pragma once
#include <QColor>
#include <QWidget>
#include <functional>

class QVariantAnimation;

// The 44 x 26 on/off switch. It never changes its own value: a click asks the owner
// (toggled with the negated value) and the owner calls setValue.
class ToggleSwitch : public QWidget
{
    Q_OBJECT
public:
    explicit ToggleSwitch(bool value = false, std::function<void(bool)> onChanged = {}, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool on); // animates over 180 ms
    void setOffColor(QColor c) { m_off = c; update(); }
    // Drawn faded (a switch that does not apply now). Painted by the switch itself: an
    // opacity effect inside a popup's rounded clip (itself an effect) drew nothing at all.
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }
    // 0 = knob at the left end, 1 = at the right end (animated).
    qreal knobPosition() const { return m_pos; }
    QSize sizeHint() const override { return {44, 26}; }

signals:
    void toggled(bool newValue);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    bool m_value;
    qreal m_pos;
    QColor m_off;
    bool m_dimmed = false;
    QVariantAnimation *m_anim;
};
