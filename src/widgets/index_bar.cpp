/*
 * Turns a vertical position on a strip of letters into a letter, and paints the strip and a large
 * letter bubble. Mouse events become touchDown, touchMove and touchEnd; the first two go through
 * handle, which asks indexAt for the cell and emits letterPicked when it changes. Painting and
 * picking share cellHeight and cellTop, so they agree on where a letter is. LetterBubble stands
 * apart and shows what setLetter last gave it.
 */
#include "widgets/index_bar.h"

#include "platform/haptics.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

IndexBar::IndexBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IndexBar"));
    setFixedWidth(kTouchWidth);
}

void IndexBar::setLetters(const QStringList &letters)
{
    if (letters == m_letters)
        return;
    m_letters = letters;
    if (!m_letters.contains(m_highlight))
        m_highlight.clear();
    update();
}

double IndexBar::cellHeight(double height) const
{
    if (m_letters.isEmpty())
        return 0;
    // Never more than the share: a column taller than the strip would hide its ends.
    return std::min(height / m_letters.size(), m_mapping.maxCell);
}

// Half of the height the column leaves free: 26 letters in 520 pixels get 17 each, not 20, so the
// column is 442 high and starts at 39.
double IndexBar::cellTop(double height) const { return (height - cellHeight(height) * m_letters.size()) / 2; }

int IndexBar::indexAt(double dy, double height) const
{
    const int n = int(m_letters.size());
    if (n == 0 || height <= 0)
        return -1;
    // With those 26 letters in 520 pixels, dy 60 gives floor(21 / 17) = 1, while dy 10 gives -2
    // and is held at 0. The check above keeps out an empty list, whose cell height of 0 would be
    // the divisor.
    const double index = std::floor((dy - cellTop(height)) / cellHeight(height));
    return int(std::clamp(index, 0.0, double(n - 1)));
}

void IndexBar::touchDown(double dy)
{
    // Forgetting the last index lets a new touch on the same letter pick it again.
    m_lastIndex = -1;
    m_lastFeedback = -1;
    m_dragging = true;
    handle(dy);
    update();
}

void IndexBar::touchMove(double dy)
{
    if (m_dragging)
        handle(dy);
}

void IndexBar::touchEnd()
{
    // A release without a touch, such as a plain click under dragOnly, emits nothing.
    if (!m_dragging)
        return;
    m_lastIndex = -1;
    m_lastFeedback = -1;
    m_dragging = false;
    m_highlight.clear();
    update();
    emit released();
}

void IndexBar::handle(double dy)
{
    const int index = indexAt(dy, height());
    if (index < 0 || index == m_lastIndex)
        return;
    m_lastIndex = index;
    if (index != m_lastFeedback) {
        m_lastFeedback = index;
        haptics::selectionClick();
    }
    // Set before the signal, so a slot that reads highlighted() sees the new letter.
    m_highlight = m_letters[index];
    update();
    emit letterPicked(index, m_highlight);
}

void IndexBar::paintEvent(QPaintEvent *)
{
    if (m_letters.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double barWidth = std::min(m_mapping.barWidth, width());
    const QRectF bar(width() - barWidth, 0, barWidth, height());
    if (m_dragging) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 20));
        p.drawRoundedRect(bar, std::min(barWidth, 20.0) / 2.0, std::min(barWidth, 20.0) / 2.0);
    }
    const double cell = cellHeight(height());
    const double top = cellTop(height());
    QFont f = font();
    // A 17-pixel cell gives 15 and is held at 12; a 10-pixel cell gives 8 and is raised to 9.
    f.setPixelSize(int(std::clamp(cell - 2, 9.0, 12.0)));
    for (int i = 0; i < m_letters.size(); ++i) {
        const bool on = m_letters[i] == m_highlight;
        f.setBold(on);
        p.setFont(f);
        p.setPen(on ? Theme::color(Theme::kGreen) : (m_dragging ? QColor(0x61, 0x61, 0x61) : QColor(0x9E, 0x9E, 0x9E)));
        p.drawText(QRectF(bar.left(), top + i * cell, bar.width(), cell), Qt::AlignCenter, m_letters[i]);
    }
}

void IndexBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (m_mapping.dragOnly)
        m_pressY = e->position().y();
    else
        touchDown(e->position().y());
}

void IndexBar::mouseMoveEvent(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    const double y = e->position().y();
    if (m_pressY && !m_dragging) {
        if (std::abs(y - *m_pressY) < kDragSlop)
            return;
        // The touch begins where the press was, so that letter is picked first, and touchMove
        // below picks the current one if it differs. Emptying m_pressY lets a press start one
        // touch at most.
        touchDown(*std::exchange(m_pressY, std::nullopt));
    }
    touchMove(y);
}

void IndexBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressY.reset();
    touchEnd();
}

LetterBubble::LetterBubble(int side, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LetterBubble"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(side, side);
    // An explicit hide keeps the bubble from appearing along with its parent before it has a
    // letter.
    hide();
}

void LetterBubble::setLetter(const QString &letter)
{
    m_letter = letter;
    setVisible(!letter.isEmpty());
    if (!letter.isEmpty())
        raise();
    update();
}

void LetterBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(square, QColor(0, 0, 0, 138)); // 54 %
    p.setFont(pixelFont(36, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, m_letter);
}
