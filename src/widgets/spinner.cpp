/*
 * Draws a three-quarter arc that turns while the widget is shown; the timer starts and stops with
 * the show and hide events.
 */
#include "widgets/spinner.h"

#include <QPainter>
#include <QTimerEvent>

Spinner::Spinner(int size, const QColor &color, QWidget *parent, qreal stroke)
    : QWidget(parent), m_color(color), m_stroke(stroke)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = m_stroke > 0 ? m_stroke : qMax(2.0, width() / 12.0);
    p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // The stroke is centred on the arc, so half of it needs room: a 3 px stroke is inset by 2 px.
    const qreal m = m_stroke > 0 ? pen / 2 + 0.5 : pen;
    const QRectF r = QRectF(rect()).adjusted(m, m, -m, -m);
    // Qt takes sixteenths of a degree, counted anticlockwise; the minus turns the arc clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_timer.timerId())
        return QWidget::timerEvent(e);
    // 30 ticks of 12° make a turn, about one second.
    m_angle = (m_angle + 12) % 360;
    update();
}

void Spinner::showEvent(QShowEvent *e)
{
    m_timer.start(33, this);
    QWidget::showEvent(e);
}

void Spinner::hideEvent(QHideEvent *e)
{
    m_timer.stop();
    QWidget::hideEvent(e);
}
