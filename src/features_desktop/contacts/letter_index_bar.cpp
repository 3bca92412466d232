/*
 * Lays out, paints and hit-tests a vertical strip of letters. The letters and the room offered to
 * the strip fix its height in fit(), and pitch() derives from that height the share one letter
 * gets. cellRect() and cellAt() both start from this pitch, so what is painted and what reacts to
 * a click agree at any height. A change of the letters or of the current one passes through
 * retint(), which hands RowTints the fills that paintEvent() asks for again.
 */
#include "features_desktop/contacts/letter_index_bar.h"

#include "widgets/row_tints.h"
#include "widgets/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

const QColor kCurrentFill(0xED, 0xED, 0xED);
const QColor kGrey(0x88, 0x88, 0x88);

} // namespace

LetterIndexBar::LetterIndexBar(QWidget *parent) : QWidget(parent), m_tints(new RowTints(this, Theme::kHoverAnimMs))
{
    setObjectName(QStringLiteral("LetterIndexBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events would arrive only while a button is held and the cursor would
    // not change on mere hovering.
    setMouseTracking(true);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 13)); // 5 %
    setGraphicsEffect(shadow);
    hide(); // until there are letters
}

void LetterIndexBar::setLetters(const QStringList &letters)
{
    if (letters == m_letters)
        return;
    m_letters = letters;
    fit();
    setVisible(!m_letters.isEmpty());
    retint();
    update();
}

void LetterIndexBar::setRoom(int height)
{
    if (height == m_room)
        return;
    m_room = height;
    fit();
    update();
}

void LetterIndexBar::fit()
{
    // 26 letters want 4 * 2 + 26 * 18 = 476 px; with a room of 268 px the card gets 268, and a
    // negative room gives 0.
    const int natural = kEndInset * 2 + int(m_letters.size()) * (kCellHeight + 2 * kCellMargin);
    setFixedSize(kSideInset * 2 + kCellWidth, std::max(0, std::min(natural, m_room)));
}

double LetterIndexBar::pitch() const
{
    // With 26 letters, a height of 476 gives 18 px per letter and one of 268 gives 10.
    return m_letters.isEmpty() ? 0 : double(height() - 2 * kEndInset) / double(m_letters.size());
}

void LetterIndexBar::setCurrent(const QString &letter)
{
    if (letter == m_current)
        return;
    m_current = letter;
    retint();
    update();
}

void LetterIndexBar::retint()
{
    // Keyed by position, not by letter, so a new list needs new targets even when the current
    // letter stays. The resting colour is the same grey at alpha 0: the two ends differ in opacity
    // alone.
    QHash<qint64, QColor> targets;
    for (int i = 0; i < m_letters.size(); ++i)
        targets.insert(i, m_letters[i] == m_current ? kCurrentFill : QColor(0xED, 0xED, 0xED, 0));
    m_tints->setTargets(targets);
}

QRect LetterIndexBar::cellRect(int index) const
{
    const double step = pitch();
    // The margin shrinks once the pitch falls below 8: at a pitch of 4 it is 0.5, which makes the
    // first cell run from 5 to 8.
    const double margin = std::min(double(kCellMargin), step / 8);
    // Both edges are rounded from the exact position, so rounding errors do not add up along the
    // strip.
    const int top = int(std::lround(kEndInset + index * step + margin));
    const int bottom = int(std::lround(kEndInset + (index + 1) * step - margin));
    return QRect(kSideInset, top, kCellWidth, std::max(1, bottom - top));
}

int LetterIndexBar::cellAt(const QPoint &pos) const
{
    const double step = pitch();
    const double y = pos.y() - kEndInset;
    // A pitch of 0 or less (no letters, or a card lower than its insets) must leave before the
    // division below.
    if (step <= 0 || y < 0 || pos.x() < 0 || pos.x() >= width())
        return -1;
    // The margins count as part of their cell. At a pitch of 18, a pointer at y = 40 gives 36 / 18
    // = cell 2.
    const int index = int(y / step);
    return index < m_letters.size() ? index : -1;
}

void LetterIndexBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(card, Qt::white);
    QFont regular = font();
    regular.setPixelSize(10);
    QFont bold = regular;
    bold.setWeight(QFont::DemiBold);
    for (int i = 0; i < m_letters.size(); ++i) {
        const QRect cell = cellRect(i);
        const bool current = m_letters[i] == m_current;
        const QColor fill = m_tints->shown(i, current ? kCurrentFill : QColor(0xED, 0xED, 0xED, 0));
        if (fill.alpha() > 0) {
            QPainterPath shade;
            shade.addRoundedRect(QRectF(cell), 4, 4);
            p.fillPath(shade, fill);
        }
        p.setFont(current ? bold : regular);
        p.setPen(current ? QColor(Qt::black) : kGrey);
        p.drawText(cell, Qt::AlignCenter, m_letters[i]);
    }
}

void LetterIndexBar::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(cellAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LetterIndexBar::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button stores -1 and so cancels a left press under way.
    m_pressed = event->button() == Qt::LeftButton ? cellAt(event->position().toPoint()) : -1;
    event->accept();
}

void LetterIndexBar::mouseReleaseEvent(QMouseEvent *event)
{
    const int cell = event->button() == Qt::LeftButton ? cellAt(event->position().toPoint()) : -1;
    // A click counts only if press and release hit the same cell; dragging to another letter
    // reports nothing.
    const bool tapped = cell >= 0 && cell == m_pressed;
    m_pressed = -1;
    if (tapped)
        emit letterClicked(m_letters[cell]);
}
