/*
 * Turns press, move and release into one of several gestures on a list of painted rows: tap,
 * scroll with optional pull, row swipe, or sideways swipe. touchPress records the start in
 * m_press, touchMove picks the mode once the finger leaves the slop, and touchRelease finishes
 * whatever that mode began. The mouse handlers merely feed these three. The open row is remembered
 * by key, not by index, and painting asks m_swipe and m_pull how far to shift the rows.
 */
#include "widgets/touch_list_view.h"

#include "widgets/pull_to_refresh.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

TouchListView::TouchListView(double swipeFraction, QWidget *parent)
    : VirtualListView(parent), m_swipe(new SwipeActionRow(swipeFraction, this))
{
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_swipe, &SwipeActionRow::changed, viewport(), qOverload<>(&QWidget::update));
}

TouchListView::~TouchListView() = default;

void TouchListView::setPullToRefresh(bool on)
{
    if (on == bool(m_pull))
        return;
    if (!on) {
        // Setting the pointer to null matters as much as the delete: painting, moving and
        // releasing test m_pull to learn whether pulling is on.
        delete m_pull;
        m_pull = nullptr;
        return;
    }
    m_pull = new PullToRefresh(viewport());
    connect(m_pull, &PullToRefresh::moved, viewport(), qOverload<>(&QWidget::update));
    connect(m_pull, &PullToRefresh::refreshRequested, this, &TouchListView::refreshRequested);
}

// Searches the visible rows only, so a row scrolled out of view gives -1, as does an empty key.
int TouchListView::rowOfKey(const QString &key) const
{
    if (key.isEmpty())
        return -1;
    const auto [first, last] = visibleRange();
    for (int r = std::max(0, first); r <= last && r < VirtualListView::rowCount(); ++r)
        if (swipeKey(r) == key)
            return r;
    return -1;
}

void TouchListView::setPressed(bool shown)
{
    if (shown == m_pressedShown)
        return;
    m_pressedShown = shown;
    // The repaint goes to the anchored row, so touchRelease must call this before dropPress.
    updateRow(anchoredRow());
}

void TouchListView::paintRow(QPainter &p, int row, const QRect &rect)
{
    const QString key = swipeKey(row);
    const double shift = m_swipe->shiftOf(key);
    if (shift <= 0) {
        paintRowContent(p, row, rect);
        return;
    }
    // The actions are painted first, then the content is clipped and moved left. The clip is set
    // before the translate, so it stays in unshifted coordinates: for a 400 px row shifted by 100,
    // content shows in the left 300 px and the actions stay visible in the right 100.
    m_swipe->paintActions(p, key, rect, swipeActions(row));
    p.save();
    p.setClipRect(QRectF(rect.left(), rect.top(), rect.width() - shift, rect.height()), Qt::IntersectClip);
    p.translate(-shift, 0);
    paintRowContent(p, row, rect);
    p.restore();
}

void TouchListView::paintEvent(QPaintEvent *event)
{
    if (!m_pull || m_pull->distance() <= 0) {
        VirtualListView::paintEvent(event);
        return;
    }
    // Pulled: the rows move down by the pull; the gap above them stays the page's ground.
    const int d = int(m_pull->distance());
    {
        QPainter p(viewport());
        p.fillRect(QRect(0, 0, viewport()->width(), d), palette().color(QPalette::Window));
        p.translate(0, d);
        const QRect clip = event->rect().translated(0, -d);
        int row = std::max(0, rowAt(clip.top()));
        for (; row < VirtualListView::rowCount(); ++row) {
            const QRect r = rowRect(row);
            if (r.top() > clip.bottom())
                break;
            p.save();
            p.setClipRect(r.intersected(clip));
            paintRow(p, row, r);
            p.restore();
        }
    }
    // The base paintEvent does not run on this path, so the signal is emitted here, after the
    // painter's block has ended.
    emit painted();
}

void TouchListView::touchPress(const QPoint &pos)
{
    m_press = {};
    m_press.active = true;
    m_press.pos = pos;
    m_press.startOffset = verticalScrollBar()->value();
    const int row = rowAt(pos.y());
    anchorPress(row);
    if (m_swipe->isOpen()) {
        const int open = rowOfKey(m_swipe->key());
        // Actions can be hit only once the row has settled open. A press on the same row while it
        // still slides keeps action at -1 and leaves the row as it is, so it can be dragged again.
        if (open >= 0 && open == row && m_swipe->isSettledOpen())
            m_press.action = m_swipe->actionAt(rowRect(open), pos, int(swipeActions(open).size()));
        if (m_press.action < 0 && !(open >= 0 && open == row)) {
            // A touch elsewhere closes the open row and does nothing else.
            m_swipe->close();
            m_press.closedOpenRow = true;
        }
    }
    if (m_press.action < 0 && !m_press.closedOpenRow)
        setPressed(true);
}

void TouchListView::touchMove(const QPoint &pos)
{
    if (!m_press.active)
        return;
    const QPoint d = pos - m_press.pos;
    if (m_press.mode == Mode::Undecided) {
        // Exactly 8 px on both axes is still a tap. Past that the mode is fixed until release:
        // (12, 5) goes sideways, (5, 12) scrolls, and a tie scrolls.
        if (std::abs(d.x()) <= kSlopPx && std::abs(d.y()) <= kSlopPx)
            return;
        setPressed(false);
        m_press.action = -1;
        const bool sideways = std::abs(d.x()) > std::abs(d.y());
        const int row = anchoredRow();
        const bool hasActions = row >= 0 && !swipeActions(row).isEmpty();
        if (sideways && hasActions) {
            m_press.mode = Mode::Swipe;
            m_swipe->beginDrag(swipeKey(row), rowRect(row).width());
        } else if (sideways && !hasActions) {
            m_press.mode = Mode::Sideways;
        } else {
            m_press.mode = Mode::Scroll;
            m_swipe->close();
        }
    }
    switch (m_press.mode) {
    case Mode::Swipe:
        m_swipe->dragTo(d.x());
        break;
    case Mode::Scroll: {
        // Measured from the offset at the press, so steps do not accumulate errors. From offset
        // 30, dragging down 50 gives -20: the list stops at 0 and the pull gets the other 20.
        // Dragging back up first sets the pull to 0.
        const int target = m_press.startOffset - d.y();
        if (m_pull && target < 0) {
            userScrollTo(0);
            m_pull->pull(-target);
        } else {
            if (m_pull && m_pull->isPulling())
                m_pull->pull(0);
            userScrollTo(target);
        }
        break;
    }
    default:
        break;
    }
}

void TouchListView::touchRelease(const QPoint &pos)
{
    if (!m_press.active)
        return;
    // The press is copied and cleared first, so handlers called from here find no press in
    // progress.
    const Press press = m_press;
    m_press = {};
    setPressed(false);
    // The pressed item's row now, when the release lands on it; else the tap goes nowhere.
    const int tapped = releasesOnAnchor(pos) ? anchoredRow() : -1;
    dropPress();
    switch (press.mode) {
    case Mode::Swipe:
        m_swipe->endDrag();
        return;
    case Mode::Scroll:
        if (m_pull)
            m_pull->release();
        return;
    case Mode::Sideways: {
        const int dx = pos.x() - press.pos.x();
        if (std::abs(dx) >= kSidewaysSwipePx)
            emit swipedSideways(dx < 0 ? 1 : -1);
        return;
    }
    default:
        break;
    }
    if (press.closedOpenRow)
        return;
    if (press.action >= 0) {
        // Looked up again by key, because rows may have moved since the press; if the row is no
        // longer visible the action is dropped.
        const int row = rowOfKey(m_swipe->key());
        m_swipe->close();
        if (row >= 0)
            swipeActionTriggered(row, press.action);
        return;
    }
    if (m_swipe->isOpen()) {
        // A tap on the open row itself closes it.
        m_swipe->close();
        return;
    }
    if (tapped >= 0)
        rowTapped(tapped, pos - rowRect(tapped).topLeft());
}

void TouchListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        touchPress(event->position().toPoint());
}

void TouchListView::mouseMoveEvent(QMouseEvent *event)
{
    // A move event carries no single button, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton)
        touchMove(event->position().toPoint());
}

void TouchListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        touchRelease(event->position().toPoint());
}

void TouchListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click counts as a press of its own.
    mousePressEvent(event);
}

void TouchListView::wheelEvent(QWheelEvent *event)
{
    m_swipe->close();
    VirtualListView::wheelEvent(event);
}
