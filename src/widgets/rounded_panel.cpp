/*
 * Paints the fill and the optional edge as one rounded rectangle, and lets the style decide
 * whether a press ends here or goes on to the parent.
 */
#include "widgets/rounded_panel.h"

#include "widgets/rounded_clip_effect.h"

#include <QMouseEvent>
#include <QPainter>

RoundedPanel::RoundedPanel(const Style &style, QWidget *parent) : QWidget(parent), m_style(style)
{
    // Children are cut to the shape with smooth corners (a mask would cut them in steps).
    if (m_style.clips)
        setGraphicsEffect(new RoundedClipEffect(m_style.radius, RoundedClipEffect::Corners::All, this));
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(m_style.fill);
    if (m_style.edge.alpha()) {
        p.setPen(m_style.edge);
        // The half-pixel inset keeps the whole 1 px outline inside the widget. Without an edge the
        // fill uses the full rectangle.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_style.radius, m_style.radius);
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    }
}

void RoundedPanel::mousePressEvent(QMouseEvent *event)
{
    // Qt hands an ignored press on to the parent widget.
    if (m_style.takesPresses)
        event->accept();
    else
        event->ignore();
}
