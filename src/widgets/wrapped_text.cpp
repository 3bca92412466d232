/*
 * Paints wrapped plain text whose height follows its width. Height, size hint and painting all go
 * through layoutAt(), which keeps the last two layouts and makes a new one only for another width.
 * Since only the width is compared, a change of text, font or line height must forget both
 * layouts.
 */
#include "widgets/wrapped_text.h"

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

void WrappedText::setText(const QString &text, showntext::Limit limit)
{
    const QString shown = showntext::bounded(text, limit);
    // Compared after the cut, so a text that differs only beyond the limit costs no new layout.
    if (shown == m_text)
        return;
    m_text = shown;
    forgetLayouts();
    updateGeometry();
    update();
}

void WrappedText::setLineHeight(qreal factor)
{
    m_lineHeight = factor;
    forgetLayouts();
    updateGeometry();
    update();
}

void WrappedText::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void WrappedText::forgetLayouts()
{
    for (Laid &laid : m_laid)
        laid = Laid{};
}

QTextLayout *WrappedText::layoutAt(int width) const
{
    width = std::max(1, width);
    if (m_laid[0].layout && m_laid[0].width == width)
        return m_laid[0].layout.get();
    // A layout asks for the size hint's width and then for the real one, again and again.
    std::swap(m_laid[0], m_laid[1]);
    // The swap brought the older layout forward: it is reused on a match, else overwritten below
    // while the newer one stays second.
    if (m_laid[0].layout && m_laid[0].width == width)
        return m_laid[0].layout.get();
    QString shown = m_text;
    // QTextLayout breaks a line at a line separator, not at a newline.
    shown.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, font());
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(o);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The width comes first, as it decides the line's text and height. With height 20 and
        // factor 1.5, the line sits 5 lower and the next one's space starts 30 further down.
        line.setLineWidth(width);
        // The extra leading goes half above and half below the line.
        line.setPosition(QPointF(0, y + line.height() * (m_lineHeight - 1) / 2));
        y += line.height() * m_lineHeight;
    }
    layout->endLayout();
    m_laid[0] = Laid{std::move(layout), width, int(std::ceil(y))};
    return m_laid[0].layout.get();
}

int WrappedText::heightForWidth(int width) const
{
    layoutAt(width);
    return std::max(m_laid[0].height, fontMetrics().height());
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
        // The kept layouts still carry the old font.
        forgetLayouts();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
