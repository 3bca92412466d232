#pragma once
#include <QBasicTimer>
#include <QColor>
#include <QWidget>

// An indeterminate circular progress arc of a given size and colour; ticks only while shown.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    // stroke <= 0 picks a width from the size.
    explicit Spinner(int size, const QColor &color, QWidget *parent = nullptr, qreal stroke = 0);

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QColor m_color;
    qreal m_stroke;
    QBasicTimer m_timer;
    int m_angle = 0;
};
