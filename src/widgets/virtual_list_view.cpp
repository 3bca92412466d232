#include "widgets/virtual_list_view.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>

VirtualListView::VirtualListView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    m_tops = {0};
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &VirtualListView::onValueChanged);
}

VirtualListView::~VirtualListView() = default;

void VirtualListView::setDelegate(VirtualListDelegate *delegate)
{
    m_delegate = delegate;
    m_cache.clear();
    reload();
}

void VirtualListView::reload()
{
    remeasure(false);
    updateScrollRange();
    if (m_hoverRow >= rowCount())
        m_hoverRow = -1;
    viewport()->update();
}

void VirtualListView::updateRow(int row)
{
    const QRect r = rowRect(row);
    if (r.isValid() && r.intersects(viewport()->rect()))
        viewport()->update(r);
}

void VirtualListView::spliceRows(int first, int removed, int inserted)
{
    const int old = rowCount();
    const int n = m_delegate ? m_delegate->rowCount() : 0;
    if (!m_delegate || first < 0 || removed < 0 || inserted < 0 || first + removed > old
        || old - removed + inserted != n || viewport()->width() != m_cacheWidth) {
        reload();
        return;
    }
    if (removed == 0 && inserted == 0)
        return;
    m_keys.remove(first, removed);
    m_heights.remove(first, removed);
    m_keys.insert(first, inserted, QString());
    m_heights.insert(first, inserted, 0);
    for (int i = first; i < first + inserted; ++i)
        m_heights[i] = measureAt(i, m_cacheWidth, m_delegate->rowKey(i));
    rebuildTops(first);
    updateScrollRange();
    if (m_hoverRow >= first)
        m_hoverRow = -1;
    if (m_pressRow >= first)
        m_pressRow = -1;
    viewport()->update();
}

void VirtualListView::refreshRows(int first, int count)
{
    if (!m_delegate || m_delegate->rowCount() != rowCount() || viewport()->width() != m_cacheWidth) {
        reload();
        return;
    }
    const int end = std::min(rowCount(), first + count);
    int changedFrom = -1;
    for (int i = std::max(0, first); i < end; ++i) {
        const QString key = m_delegate->rowKey(i);
        if (key == m_keys[i])
            continue;
        const int h = measureAt(i, m_cacheWidth, key);
        if (h != m_heights[i]) {
            m_heights[i] = h;
            if (changedFrom < 0)
                changedFrom = i;
        }
    }
    if (changedFrom >= 0) {
        rebuildTops(changedFrom);
        updateScrollRange();
    }
    viewport()->update();
}

// The row's key is read and its height taken from the cache or measured.
int VirtualListView::measureAt(int row, int width, const QString &key)
{
    auto it = m_cache.constFind(key);
    const int h = it != m_cache.constEnd() ? *it : std::max(0, m_delegate->measureRow(row, width));
    m_cache.insert(key, h);
    m_keys[row] = key;
    return h;
}

// Heights are kept by row key for one width; a width change measures everything again.
void VirtualListView::remeasure(bool all)
{
    const int n = m_delegate ? m_delegate->rowCount() : 0;
    const int width = viewport()->width();
    if (all || width != m_cacheWidth) {
        m_cache.clear();
        m_cacheWidth = width;
    }
    m_keys.resize(n);
    m_heights.resize(n);
    QHash<QString, int> next;
    next.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString key = m_delegate->rowKey(i);
        auto it = m_cache.constFind(key);
        const int h = it != m_cache.constEnd() ? *it : std::max(0, m_delegate->measureRow(i, width));
        m_keys[i] = key;
        m_heights[i] = h;
        next.insert(key, h);
    }
    m_cache = std::move(next);
    rebuildTops();
}

void VirtualListView::rebuildTops(int from)
{
    // Tops above `from` are unchanged.
    from = std::clamp(from, 0, int(std::min(m_heights.size(), m_tops.size() - 1)));
    m_tops.resize(m_heights.size() + 1);
    qint64 y = from == 0 ? 0 : m_tops[from];
    for (int i = from; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i];
    }
    m_tops[m_heights.size()] = y;
}

void VirtualListView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int max = std::max(0, contentHeight() - viewport()->height());
    bar->setPageStep(viewport()->height());
    bar->setRange(0, max);
}

int VirtualListView::rowAt(int viewportY) const
{
    const qint64 y = viewportY + verticalScrollBar()->value();
    if (y < 0 || y >= contentHeight())
        return -1;
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return int(it - m_tops.begin()) - 1;
}

QRect VirtualListView::rowRect(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return QRect(0, int(m_tops[row]) - verticalScrollBar()->value(), viewport()->width(), m_heights[row]);
}

QPair<int, int> VirtualListView::visibleRange() const
{
    if (rowCount() == 0)
        return {-1, -1};
    int first = rowAt(0);
    if (first < 0)
        return {-1, -1};
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = rowCount() - 1;
    return {first, last};
}

bool VirtualListView::hasClients() const
{
    return m_delegate && isVisible() && viewport()->height() > 0;
}

double VirtualListView::offset() const
{
    return verticalScrollBar()->value();
}

double VirtualListView::maxExtent() const
{
    return verticalScrollBar()->maximum();
}

bool VirtualListView::jumpToOffset(double offset)
{
    if (m_anim)
        m_anim->stop();
    verticalScrollBar()->setValue(int(std::lround(offset)));
    return true;
}

int VirtualListView::targetOffset(int index, std::optional<int> topInset) const
{
    const int top = rowTop(index);
    if (topInset)
        return top - *topInset;
    return top + rowHeight(index) - viewport()->height();
}

bool VirtualListView::jumpToIndex(int index, std::optional<int> topInset)
{
    if (index < 0 || index >= rowCount())
        return false;
    return jumpToOffset(targetOffset(index, topInset));
}

void VirtualListView::animateToIndex(int index, std::optional<int> topInset, int ms, std::function<void(bool)> done)
{
    if (index < 0 || index >= rowCount()) {
        if (done)
            done(false);
        return;
    }
    if (m_anim)
        m_anim->stop();
    const int from = verticalScrollBar()->value();
    const int to = std::clamp(targetOffset(index, topInset), 0, verticalScrollBar()->maximum());
    auto *anim = new QVariantAnimation(this);
    m_anim = anim;
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { verticalScrollBar()->setValue(v.toInt()); });
    // A stopped animation (a newer jump) still reports its end.
    connect(anim, &QAbstractAnimation::finished, this, [done] {
        if (done)
            done(true);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void VirtualListView::onValueChanged(int value)
{
    ScrollNotification n;
    n.offset = value;
    n.maxExtent = verticalScrollBar()->maximum();
    if (m_userScroll) {
        ScrollNotification user = n;
        user.kind = ScrollNotification::UserScroll;
        user.towardStart = m_userTowardStart;
        emit scrollNotification(user);
    }
    n.kind = ScrollNotification::Update;
    emit scrollNotification(n);
    viewport()->update();
}

void VirtualListView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    if (!m_delegate || rowCount() == 0)
        return;
    const QRect clip = event->rect();
    int row = rowAt(clip.top());
    if (row < 0)
        row = 0;
    for (; row < rowCount(); ++row) {
        const QRect r = rowRect(row);
        if (r.top() > clip.bottom())
            break;
        if (r.height() <= 0)
            continue;
        p.save();
        p.setClipRect(r.intersected(clip));
        m_delegate->paintRow(p, row, r);
        p.restore();
    }
    emit painted();
}

void VirtualListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const bool wasAtEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const int topRow = rowAt(0);
    const int topDelta = topRow >= 0 ? rowTop(topRow) - verticalScrollBar()->value() : 0;
    if (viewport()->width() != m_cacheWidth)
        remeasure(true);
    updateScrollRange();
    // Keep the newest row at the bottom, else the top row where it was.
    if (wasAtEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else if (topRow >= 0 && topRow < rowCount())
        verticalScrollBar()->setValue(rowTop(topRow) - topDelta);
}

void VirtualListView::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        event->ignore();
        return;
    }
    m_userScroll = true;
    m_userTowardStart = dy > 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() - dy * bar->singleStep() / 120 * 3 / 2);
    m_userScroll = false;
    event->accept();
}

void VirtualListView::forwardMouse(QMouseEvent *event)
{
    if (!m_delegate)
        return;
    const QPoint pos = event->position().toPoint();
    int row = rowAt(pos.y());
    if (event->type() == QEvent::MouseMove)
        setHoverRow(row);
    if (event->type() != QEvent::MouseMove || (event->buttons() & Qt::LeftButton)) {
        // A drag stays with the row it started on.
        if (m_pressRow >= 0 && event->type() != QEvent::MouseButtonPress)
            row = m_pressRow;
    }
    if (event->type() == QEvent::MouseButtonPress)
        m_pressRow = row;
    if (row >= 0) {
        const QPoint local = pos - rowRect(row).topLeft();
        m_delegate->rowMouseEvent(row, event, local);
        viewport()->setCursor(m_delegate->rowCursor(row, local));
    } else {
        viewport()->setCursor(Qt::ArrowCursor);
    }
    if (event->type() == QEvent::MouseButtonRelease)
        m_pressRow = -1;
}

void VirtualListView::setHoverRow(int row)
{
    if (row == m_hoverRow)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    if (old >= 0 && old < rowCount() && m_delegate)
        m_delegate->rowLeft(old);
}

void VirtualListView::mousePressEvent(QMouseEvent *event)
{
    forwardMouse(event);
}

void VirtualListView::mouseMoveEvent(QMouseEvent *event)
{
    forwardMouse(event);
}

void VirtualListView::mouseReleaseEvent(QMouseEvent *event)
{
    forwardMouse(event);
}

void VirtualListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    forwardMouse(event);
}

void VirtualListView::leaveEvent(QEvent *event)
{
    setHoverRow(-1);
    QAbstractScrollArea::leaveEvent(event);
}

bool VirtualListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        setHoverRow(-1);
    return QAbstractScrollArea::viewportEvent(event);
}
