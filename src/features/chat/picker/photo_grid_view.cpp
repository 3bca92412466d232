/*
 * Lays out, scrolls and paints a grid whose cells keep no state: their places are computed from
 * the count, the border, the viewport width and the scroll bar's value. A new count or size first
 * resets the bar's range, then checks whether the end is near and emits endNear, which the owner
 * can answer with a larger count. The mouse handlers share the press position and the drag and
 * long-press flags, so a release counts as a tap only when neither flag was set.
 */
#include "features/chat/picker/photo_grid_view.h"

#include "widgets/pc/thin_scroll_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

PhotoGridView::PhotoGridView(int border, QWidget *parent) : QAbstractScrollArea(parent), m_border(border)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleThinScrollBar(this);
    viewport()->setAutoFillBackground(false);
    m_longTimer.setSingleShot(true);
    m_longTimer.setInterval(500);
    // Fires with the button still down; m_long then keeps the coming release from also counting as
    // a tap.
    connect(&m_longTimer, &QTimer::timeout, this, [this] {
        if (!m_pressAt || m_dragged)
            return;
        const int i = indexAt(*m_pressAt);
        if (i < 0)
            return;
        m_long = true;
        emit longPressed(i);
    });
}

void PhotoGridView::setCount(int count)
{
    m_count = std::max(0, count);
    updateRange();
    viewport()->update();
    // A first page too short to scroll would never reach scrollContentsBy, so the end is checked
    // here too.
    checkEnd();
}

int PhotoGridView::cellSide() const
{
    // A 406 px viewport without border leaves 406 - 6 = 400, so cells are 100 px; up to 3 px of
    // remainder stay free at the right.
    const int inner = viewport()->width() - 2 * m_border - (kColumns - 1) * kGap;
    return std::max(1, inner / kColumns);
}

int PhotoGridView::contentHeight() const
{
    // Rounds up to whole rows: 9 cells give (9 + 3) / 4 = 3 rows.
    const int rows = (m_count + kColumns - 1) / kColumns;
    return rows == 0 ? 0 : 2 * m_border + rows * cellSide() + (rows - 1) * kGap;
}

QRect PhotoGridView::cellRect(int index) const
{
    const int side = cellSide();
    const int row = index / kColumns;
    const int col = index % kColumns;
    return QRect(m_border + col * (side + kGap), m_border + row * (side + kGap) - verticalScrollBar()->value(), side,
                 side);
}

int PhotoGridView::indexAt(const QPoint &pos) const
{
    const int side = cellSide();
    const int x = pos.x() - m_border;
    const int y = pos.y() + verticalScrollBar()->value() - m_border;
    // Tested before dividing, because integer division rounds toward zero and x = -1 would land in
    // column 0.
    if (x < 0 || y < 0)
        return -1;
    const int col = x / (side + kGap);
    const int row = y / (side + kGap);
    // With 100 px cells the pitch is 102: x = 101 falls in the gap and hits nothing, x = 102
    // starts column 1.
    if (col >= kColumns || x % (side + kGap) >= side || y % (side + kGap) >= side)
        return -1;
    const int i = row * kColumns + col;
    return i < m_count ? i : -1;
}

bool PhotoGridView::nearEnd() const
{
    return verticalScrollBar()->value() + viewport()->height() + kNearEndPx >= contentHeight();
}

void PhotoGridView::checkEnd()
{
    if (m_count > 0 && nearEnd())
        emit endNear();
}

void PhotoGridView::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(std::max(20, cellSide() / 2));
}

void PhotoGridView::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    p.fillRect(e->rect(), Qt::white);
    if (!m_paint || m_count == 0)
        return;
    const int side = cellSide();
    // Starts at the first cell of the top visible row: scrolled by 250 with a pitch of 102, row 2,
    // index 8.
    const int first = std::max(0, (verticalScrollBar()->value() - m_border) / (side + kGap)) * kColumns;
    for (int i = first; i < m_count; ++i) {
        const QRect r = cellRect(i);
        if (r.top() > viewport()->height())
            break;
        if (!r.intersects(e->rect()))
            continue;
        p.save();
        p.setClipRect(r);
        m_paint(p, r, i);
        p.restore();
    }
}

void PhotoGridView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The cell side follows the width, so the range must be renewed before the end is checked.
    updateRange();
    checkEnd();
}

void PhotoGridView::scrollContentsBy(int, int)
{
    viewport()->update();
    checkEnd();
}

void PhotoGridView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(e);
    m_pressAt = e->position().toPoint();
    m_pressScroll = verticalScrollBar()->value();
    m_dragged = false;
    m_long = false;
    m_longTimer.start();
}

void PhotoGridView::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_pressAt)
        return;
    const QPoint delta = e->position().toPoint() - *m_pressAt;
    // A move of (4, 4) is still a tap, (5, 4) a drag; the flag holds until the next press, so
    // moving back makes no tap.
    if (!m_dragged && delta.manhattanLength() > 8) {
        m_dragged = true;
        m_longTimer.stop();
    }
    // Measured from the press rather than the last move, so steps add no error; the bar clamps the
    // value.
    if (m_dragged)
        verticalScrollBar()->setValue(m_pressScroll - delta.y());
}

void PhotoGridView::mouseReleaseEvent(QMouseEvent *e)
{
    m_longTimer.stop();
    if (!m_pressAt || e->button() != Qt::LeftButton)
        return;
    const QPoint at = *m_pressAt;
    m_pressAt.reset();
    if (m_dragged || m_long)
        return;
    // The press position decides the cell, not the release, which may be up to 8 px away.
    const int i = indexAt(at);
    if (i >= 0)
        emit tapped(i, at - cellRect(i).topLeft());
}

void PhotoGridView::paintBadge(QPainter &p, const QRectF &r, int number)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (number > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x07, 0xC1, 0x60));
        p.drawEllipse(r);
        QFont f = p.font();
        f.setPixelSize(std::max(9, int(r.height() * 0.5)));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, QString::number(number));
    } else {
        p.setBrush(QColor(0, 0, 0, 0x4D));
        p.setPen(QPen(Qt::white, 1.5));
        // The 1.5 px pen is centred on the outline, so half its width is taken off to keep the
        // ring inside `r`.
        p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    p.restore();
}
