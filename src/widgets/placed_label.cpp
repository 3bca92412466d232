/*
 * Breaks a short message into lines with linebreaks::placed() for the width the label gets, both
 * when a height is asked for and when the label is resized. Both paths start from the untouched
 * m_message, so line ends from an earlier width never pile up.
 */
#include "widgets/placed_label.h"

#include "widgets/line_breaks.h"

#include <QResizeEvent>

PlacedLabel::PlacedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_message(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

int PlacedLabel::textWidth(int width) const
{
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

int PlacedLabel::heightForWidth(int width) const
{
    const int w = textWidth(width);
    // The margins leave no room for text, so QLabel's own answer is used.
    if (w <= 0)
        return QLabel::heightForWidth(width);
    const QString lines = linebreaks::placed(m_message, font(), w);
    const QMargins m = contentsMargins();
    return fontMetrics().boundingRect(QRect(0, 0, w, 100000), int(alignment()) | Qt::TextWordWrap, lines).height()
           + m.top() + m.bottom() + 2 * margin();
}

void PlacedLabel::resizeEvent(QResizeEvent *e)
{
    if (const int w = textWidth(e->size().width()); w > 0) {
        const QString lines = linebreaks::placed(m_message, font(), w);
        // setText() runs only on a real change, as it also makes the layout ask for sizes again.
        if (lines != text())
            setText(lines);
    }
    QLabel::resizeEvent(e);
}
