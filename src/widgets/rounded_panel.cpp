#include "widgets/rounded_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(const Style &style, QWidget *parent) : QWidget(parent), m_style(style) {}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(m_style.fill);
    if (m_style.edge.alpha()) {
        p.setPen(m_style.edge);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_style.radius, m_style.radius);
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    }
}

void RoundedPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_style.clips)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void RoundedPanel::mousePressEvent(QMouseEvent *event)
{
    if (m_style.takesPresses)
        event->accept();
    else
        event->ignore();
}
