#include "widgets/wrapped_text.h"

#include "utils/shown_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

WrappedText::WrappedText(QWidget *parent) : QWidget(parent), m_color(palette().color(QPalette::WindowText))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WrappedText::~WrappedText() = default;

void WrappedText::setText(const QString &text)
{
    const QString shown = showntext::bounded(text, showntext::kBlock);
    if (shown == m_text)
        return;
    m_text = shown;
    m_layout.reset();
    m_layoutWidth = -1;
    updateGeometry();
    update();
}

void WrappedText::setLineHeight(qreal factor)
{
    m_lineHeight = factor;
    m_layout.reset();
    m_layoutWidth = -1;
    updateGeometry();
    update();
}

void WrappedText::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QTextLayout *WrappedText::layoutAt(int width) const
{
    width = std::max(1, width);
    if (m_layout && m_layoutWidth == width)
        return m_layout.get();
    QString shown = m_text;
    shown.replace(u'\n', QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(shown, font());
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(o);
    m_layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(width);
        // The extra leading goes half above and half below the line.
        line.setPosition(QPointF(0, y + line.height() * (m_lineHeight - 1) / 2));
        y += line.height() * m_lineHeight;
    }
    m_layout->endLayout();
    m_layoutWidth = width;
    m_layoutHeight = int(std::ceil(y));
    return m_layout.get();
}

int WrappedText::heightForWidth(int width) const
{
    layoutAt(width);
    return std::max(m_layoutHeight, fontMetrics().height());
}

QSize WrappedText::sizeHint() const
{
    // As wide as the text on one line, up to a phone's width: the layout narrows it.
    const int w = std::min(360, fontMetrics().horizontalAdvance(m_text.left(128)) + 1);
    return {w, heightForWidth(w)};
}

QSize WrappedText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void WrappedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    layoutAt(width())->draw(&p, QPointF(0, 0));
}

void WrappedText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_layout.reset();
        m_layoutWidth = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
