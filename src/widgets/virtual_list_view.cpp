/*
 * Lays out, scrolls and paints a vertical list whose rows come from a delegate. Parallel arrays
 * hold a key, a height and a measured flag per row, and running tops turn heights into positions.
 * A layout change captures the place, updates the arrays, rebuilds the tops, sets the scroll
 * range, restores the place, then settles, repaints and reports. In lazy mode heights begin as
 * estimates and are measured as rows come into view. Moving the scroll bar re-enters through
 * onValueChanged, so arrays and tops must agree before the bar is touched. Mouse presses are tied
 * to an item by its place key.
 */
#include "widgets/virtual_list_view.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>
#include <memory>

namespace {

// Rounds of measuring before a layout counts as settled (a shrinking row can bring the next
// one into view, which is measured in the next round).
constexpr int kSettleRounds = 8;

// A list that scrolls and shows its last pixel.
bool scrolledToEnd(const QScrollBar *bar) { return bar->maximum() > 0 && bar->value() >= bar->maximum(); }

} // namespace

VirtualListView::VirtualListView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, Qt sends moves only while a button is held, and the hovered row could not
    // be followed.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    // The tops have one entry more than there are rows, the last being the total height. An empty
    // list therefore holds a single 0, and rebuildTops relies on that entry when it clamps to the
    // size minus one.
    m_tops = {0};
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &VirtualListView::onValueChanged);
}

VirtualListView::~VirtualListView()
{
    // A running animation reports its stop while it is destroyed: not to a half-gone list.
    if (m_anim) {
        disconnect(m_anim, nullptr, this, nullptr);
        delete m_anim;
    }
}

void VirtualListView::setDelegate(VirtualListDelegate *delegate)
{
    m_delegate = delegate;
    // Cached heights belong to the rows of the previous delegate; an equal key from the new one
    // may stand for another height.
    m_cache.clear();
    reload();
}

void VirtualListView::setOptions(const VirtualListOptions &options)
{
    m_options = options;
    m_cache.clear();
    // With rows present, empty place keys make capturePlace return nothing, so the reload does not
    // restore a position from keys read under the previous options.
    m_placeKeys.clear();
    if (m_delegate)
        reload();
}

void VirtualListView::reload()
{
    // Place and end state are read first because they depend on the tops and scroll range that the
    // next steps replace.
    const Place place = capturePlace();
    // An empty list has value 0 and maximum 0 and would count as being at its end, so without the
    // row count check the first fill would jump to the last row.
    const bool stick = m_options.keepEnd && rowCount() > 0 && atEnd();
    remeasure(false);
    if (m_options.keepPlaceByKey)
        readPlaceKeys(0, rowCount());
    updateScrollRange();
    if (m_hoverRow >= rowCount())
        m_hoverRow = -1;
    restorePlace(place, 0, -1, -1);
    if (stick)
        stickToEnd();
    settleVisible();
    viewport()->update();
    reportVisible();
}

// Repaints only. A row whose height may have changed has to go through refreshRows, since nothing
// is measured here.
void VirtualListView::updateRow(int row)
{
    const QRect r = rowRect(row);
    if (r.isValid() && r.intersects(viewport()->rect()))
        viewport()->update(r);
}

// The delegate must already hold the new rows while the arrays here still describe the old ones:
// with 10 rows, 2 removed and 3 inserted, it has to report 11. If the counts do not add up, or the
// width differs from the one the heights were taken for, patching gives way to a full reload.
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
    const Place place = capturePlace();
    // A scrolled list at its end stays there when rows go (rows added are the owner's call).
    const bool stick = inserted <= removed && atEnd();
    m_keys.remove(first, removed);
    m_heights.remove(first, removed);
    m_exact.remove(first, removed);
    m_keys.insert(first, inserted, QString());
    // Height 0 tells measureAt that the row has no earlier height of its own, so in lazy mode an
    // uncached key gets the general estimate.
    m_heights.insert(first, inserted, 0);
    m_exact.insert(first, inserted, false);
    // Place keys can be patched only if they were in step with the old rows; otherwise the branch
    // below reads them all again.
    if (m_options.keepPlaceByKey && m_placeKeys.size() == old) {
        m_placeKeys.remove(first, removed);
        m_placeKeys.insert(first, inserted, QString());
        readPlaceKeys(first, inserted);
    } else if (m_options.keepPlaceByKey) {
        readPlaceKeys(0, n);
    }
    for (int i = first; i < first + inserted; ++i)
        m_heights[i] = measureAt(i, m_cacheWidth, m_delegate->rowKey(i));
    rebuildTops(first);
    updateScrollRange();
    // Indexes from here down may now name other rows, so the hover is forgotten without a rowLeft
    // call, which could reach the wrong row. The next mouse move sets it again.
    if (m_hoverRow >= first)
        m_hoverRow = -1;
    restorePlace(place, first, removed, inserted);
    if (stick)
        stickToEnd();
    settleVisible();
    viewport()->update();
    reportVisible();
}

// A row counts as changed only if its rowKey differs from the stored one; with an equal key it
// keeps its height and is merely repainted. The number of rows must be the same as before, else
// everything is reloaded.
void VirtualListView::refreshRows(int first, int count)
{
    if (!m_delegate || m_delegate->rowCount() != rowCount() || viewport()->width() != m_cacheWidth) {
        reload();
        return;
    }
    Place place = capturePlace();
    // A scrolled list at its end stays there when rows change height (a time chip comes).
    const bool stick = atEnd();
    const int end = std::min(rowCount(), first + count);
    int changedFrom = -1;
    for (int i = std::max(0, first); i < end; ++i) {
        const QString key = m_delegate->rowKey(i);
        if (key == m_keys[i])
            continue;
        if (m_options.keepPlaceByKey && i < m_placeKeys.size())
            m_placeKeys[i] = m_delegate->rowPlaceKey(i);
        int h = measureAt(i, m_cacheWidth, key);
        // The row the view keeps is measured now, so that its own change is known.
        if (i == place.row && !m_exact[i]) {
            h = std::max(0, m_delegate->measureRow(i, m_cacheWidth));
            m_cache.insert(key, {h, true});
            m_exact[i] = true;
        }
        if (h != m_heights[i]) {
            // If the kept row itself changes height, its bottom edge is held, so the rows below
            // stay still. With its top at 1000, height 100 and offset 1030, the bottom is 70 px
            // down the view; grown to 140 px, the offset becomes 1140 - 70 = 1070.
            place.byBottom = place.byBottom || i == place.row;
            m_heights[i] = h;
            if (changedFrom < 0)
                changedFrom = i;
        }
    }
    if (changedFrom >= 0) {
        rebuildTops(changedFrom);
        updateScrollRange();
        restorePlace(place, 0, -1, -1);
        if (stick)
            stickToEnd();
    }
    settleVisible();
    viewport()->update();
    reportVisible();
}

// Takes the old count a and new count b; both callbacks get an old index first and a new one
// second. Equal ids are trimmed from both ends and what is left in the middle is one splice: A B C
// D turning into A X Y C D has head 1 and tail 2, so one row is removed and two inserted at index
// 1.
void VirtualListView::applyRowChanges(int a, int b, const std::function<bool(int, int)> &sameId,
                                      const std::function<bool(int, int)> &sameContent)
{
    const int lim = std::min(a, b);
    int head = 0;
    while (head < lim && sameId(head, head))
        ++head;
    int tail = 0;
    // The limit less the head keeps the two runs from overlapping. For A A turning into A, the
    // head takes the single new row, the tail stays 0 and one row is removed at index 1.
    while (tail < lim - head && sameId(a - 1 - tail, b - 1 - tail))
        ++tail;
    // Holds new indexes, which are valid for refreshRows only after the splice has run.
    QList<int> changed;
    for (int i = 0; i < head; ++i)
        if (!sameContent(i, i))
            changed.append(i);
    for (int j = b - tail; j < b; ++j)
        if (!sameContent(j - b + a, j))
            changed.append(j);
    // Each refreshRows call captures, settles and reports for itself, so beyond 64 rows a single
    // reload replaces them all, the splice included.
    if (changed.size() > 64) {
        reload();
        return;
    }
    spliceRows(head, a - head - tail, b - head - tail);
    // The first row after the splice has a different neighbour above it, which its key may
    // reflect. If it is in the list already, the second refresh finds its key up to date and does
    // no measuring.
    if (tail > 0)
        changed.append(b - tail);
    for (int row : std::as_const(changed))
        refreshRows(row, 1);
}

// Stores the key, the exact flag and, where needed, the cache entry, but only returns the height.
// The caller writes it to m_heights and rebuilds the tops, and can compare it with the old height
// first.
int VirtualListView::measureAt(int row, int width, const QString &key)
{
    m_keys[row] = key;
    auto it = m_cache.find(key);
    if (it != m_cache.end() && it->exact) {
        m_exact[row] = true;
        return it->height;
    }
    if (lazy()) {
        // A height from another width (or the row's own, for a changed key) beats a guess.
        const int estimate = it != m_cache.end() ? it->height
                                                 : (m_heights[row] > 0 ? m_heights[row] : m_options.estimatedRowHeight);
        m_exact[row] = false;
        m_cache.insert(key, {estimate, false});
        return estimate;
    }
    // A negative height would make the tops descend, and the binary searches over them need
    // ascending values.
    const int h = std::max(0, m_delegate->measureRow(row, width));
    m_cache.insert(key, {h, true});
    m_exact[row] = true;
    return h;
}

// True means the height changed, so the tops from this row down are stale and the caller must
// rebuild them. A measurement that confirms the estimate returns false although the row is exact
// from then on.
bool VirtualListView::makeExact(int row)
{
    if (row < 0 || row >= rowCount() || m_exact[row] || !m_delegate)
        return false;
    const int h = std::max(0, m_delegate->measureRow(row, m_cacheWidth));
    m_cache.insert(m_keys[row], {h, true});
    m_exact[row] = true;
    if (h == m_heights[row])
        return false;
    m_heights[row] = h;
    return true;
}

// Heights are kept by row key for one width. Without estimates a width change measures
// everything again; with them the old heights stand in until each row comes into view.
void VirtualListView::remeasure(bool all)
{
    const int n = m_delegate ? m_delegate->rowCount() : 0;
    const int width = viewport()->width();
    if (all || width != m_cacheWidth) {
        if (lazy()) {
            for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
                it->exact = false;
        } else {
            m_cache.clear();
        }
        m_cacheWidth = width;
    }
    // Only keys still in use are carried over, so this is where heights of vanished rows leave the
    // cache; splices and refreshes leave them in it.
    QHash<QString, Cached> next;
    next.reserve(n);
    QVector<QString> keys(n);
    QVector<int> heights(n);
    QVector<bool> exact(n);
    for (int i = 0; i < n; ++i) {
        const QString key = m_delegate->rowKey(i);
        auto it = m_cache.constFind(key);
        Cached c;
        // An inexact entry is good enough only in lazy mode; otherwise the row is measured now.
        if (it != m_cache.constEnd() && (it->exact || lazy()))
            c = *it;
        else if (lazy())
            c = {m_options.estimatedRowHeight, false};
        else
            c = {std::max(0, m_delegate->measureRow(i, width)), true};
        keys[i] = key;
        heights[i] = c.height;
        exact[i] = c.exact;
        next.insert(key, c);
    }
    m_keys = std::move(keys);
    m_heights = std::move(heights);
    m_exact = std::move(exact);
    m_cache = std::move(next);
    rebuildTops();
}

void VirtualListView::rebuildTops(int from)
{
    // Tops above `from` are unchanged.
    from = std::clamp(from, 0, int(std::min(m_heights.size(), m_tops.size() - 1)));
    m_tops.resize(m_heights.size() + 1);
    // Continues the running sum from the last valid top. Heights 40, 60, 50 give tops 0, 40, 100,
    // 150; if row 1 grows to 80, starting there with y = 40 gives 0, 40, 120, 170.
    qint64 y = from == 0 ? 0 : m_tops[from];
    for (int i = from; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i];
    }
    m_tops[m_heights.size()] = y;
}

// Measures the rows that cover the content range from `from` up to but not including `to`. The
// result tells whether a height changed, not whether something was measured; the tops and scroll
// range are renewed only in that case.
bool VirtualListView::measureSpan(qint64 from, qint64 to)
{
    if (!lazy() || rowCount() == 0)
        return false;
    // Finds the last row that starts at or above `from`: with tops 0, 40, 100 and `from` 50 the
    // search stops at 100, so the row is 1. The closing total is left out, which keeps the result
    // a real row.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, std::max<qint64>(0, from));
    int row = std::max(0, int(it - m_tops.begin()) - 1);
    int changedFrom = -1;
    // Walks with the new heights: a row that shrank pulls the next ones into the span.
    for (qint64 y = m_tops[row]; row < rowCount() && y < to; ++row) {
        if (makeExact(row) && changedFrom < 0)
            changedFrom = row;
        y += m_heights[row];
    }
    if (changedFrom < 0)
        return false;
    rebuildTops(changedFrom);
    updateScrollRange();
    return true;
}

void VirtualListView::settleVisible()
{
    if (!lazy() || !m_delegate || m_settling || rowCount() == 0 || viewport()->height() <= 0)
        return;
    // Setting the bar or its range below can call onValueChanged, which calls this method again;
    // the flag makes that inner call return at once.
    m_settling = true;
    QScrollBar *bar = verticalScrollBar();
    const bool animating = m_anim && m_anim->state() == QAbstractAnimation::Running;
    // A view at its end stays there whatever the rows in it turn out to measure.
    const bool keepEnd = m_options.keepEnd && !animating && atEnd();
    for (int round = 0; round < kSettleRounds; ++round) {
        const qint64 off = bar->value();
        const qint64 end = off + viewport()->height();
        int first = rowAt(0);
        // No row lies at the view's top when the offset is at or past the end of the content; the
        // last row is then the place to begin.
        if (first < 0)
            first = off >= contentHeight() ? rowCount() - 1 : 0;
        // The first row in view that was measured before stays where it is; rows above it
        // that change height move the offset, not what the user sees.
        int anchor = -1;
        bool pending = false;
        for (int r = first; r < rowCount() && m_tops[r] < end; ++r) {
            if (m_exact[r] && anchor < 0)
                anchor = r;
            pending = pending || !m_exact[r];
        }
        if (!pending)
            break;
        if (anchor < 0)
            anchor = first;
        // The anchor's distance from the view's top is kept across measuring. With its top at 500
        // and offset 480 the distance is 20; if the row above it grows by 30, its top is 530 and
        // the offset becomes 510.
        const qint64 delta = m_tops[anchor] - off;
        measureSpan(off, end);
        if (keepEnd)
            bar->setValue(bar->maximum());
        else if (!animating)
            bar->setValue(int(m_tops[anchor] - delta));
    }
    m_settling = false;
}

// Measuring the last rows can move the maximum, so going to the end is repeated until value and
// maximum meet or the rounds run out. The explicit settle is needed because the bar reports
// nothing when its value does not change.
void VirtualListView::stickToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    for (int round = 0; round < kSettleRounds; ++round) {
        bar->setValue(bar->maximum());
        settleVisible();
        if (bar->value() >= bar->maximum())
            return;
    }
}

// With keepEnd a list that fits its view counts as being at its end; without it there must be
// something to scroll.
bool VirtualListView::atEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    return m_options.keepEnd ? bar->value() >= bar->maximum() : scrolledToEnd(bar);
}

int VirtualListView::lastRowMostlyShown()
{
    if (!hasClients() || rowCount() == 0)
        return -1;
    settleVisible();
    const int h = viewport()->height();
    int last = -1;
    for (const VisibleRow &r : visibleRows()) {
        const int shown = std::min(r.bottom, h) - std::max(r.top, 0);
        // A row counts once half of it shows, or once it fills half the view. The second test is
        // for tall rows: in a 400 px view a 1000 px row can show at most 400 px, yet counts from
        // 200 px on.
        if (2 * shown >= r.bottom - r.top || 2 * shown >= h)
            last = r.row;
    }
    return last;
}

VirtualListView::Place VirtualListView::capturePlace() const
{
    if (!m_options.keepPlaceByKey || m_placeKeys.size() != rowCount())
        return {};
    const int row = rowAt(0);
    if (row < 0)
        return {};
    const qint64 off = verticalScrollBar()->value();
    // Both edges are stored relative to the view's top, so that restorePlace can hold either one.
    // The extra entry in the tops makes row + 1 valid for the last row too.
    return {m_placeKeys[row], row, m_tops[row] - off, m_tops[row + 1] - off, false};
}

// `removed` < 0: the rows may have moved anywhere.
void VirtualListView::restorePlace(const Place &place, int first, int removed, int inserted)
{
    if (place.row < 0 || place.key.isEmpty())
        return;
    int row = -1;
    if (removed >= 0) {
        // Rows before the splice keep their index, rows after it shift, and removed ones have no
        // guess. With one row removed and three inserted at 2, row 5 is expected at 7. The key has
        // to confirm the guess; otherwise all place keys are searched.
        const int guess = place.row < first ? place.row : place.row >= first + removed ? place.row - removed + inserted : -1;
        if (guess >= 0 && guess < m_placeKeys.size() && m_placeKeys[guess] == place.key)
            row = guess;
    } else if (place.row < m_placeKeys.size() && m_placeKeys[place.row] == place.key) {
        row = place.row;
    }
    if (row < 0)
        row = int(m_placeKeys.indexOf(place.key));
    // The kept row is gone, so the offset stays where the new range left it.
    if (row < 0)
        return;
    verticalScrollBar()->setValue(int(place.byBottom ? m_tops[row + 1] - place.bottomDelta : m_tops[row] - place.delta));
}

void VirtualListView::readPlaceKeys(int first, int count)
{
    if (m_placeKeys.size() != rowCount())
        m_placeKeys.resize(rowCount());
    for (int i = first; i < first + count && i < rowCount(); ++i)
        m_placeKeys[i] = m_delegate->rowPlaceKey(i);
}

void VirtualListView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int max = std::max(0, contentHeight() - viewport()->height());
    bar->setPageStep(viewport()->height());
    // Qt clamps the value to the new range and reports a change at once, which runs
    // onValueChanged. The tops must therefore be rebuilt before this method is called.
    bar->setRange(0, max);
}

int VirtualListView::rowAt(int viewportY) const
{
    const qint64 y = viewportY + verticalScrollBar()->value();
    if (y < 0 || y >= contentHeight())
        return -1;
    // A row owns its top pixel but not its bottom one: with tops 0, 40, 100, y = 40 gives row 1.
    // Among equal tops the last wins, which passes over rows of height 0.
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
    // The content ends above the bottom of the view, so the last row closes the range.
    if (last < 0)
        last = rowCount() - 1;
    return {first, last};
}

QVector<VisibleRow> VirtualListView::visibleRows() const
{
    QVector<VisibleRow> out;
    const int first = rowAt(0);
    if (first < 0)
        return out;
    const int off = verticalScrollBar()->value();
    const int h = viewport()->height();
    for (int r = first; r < rowCount() && m_tops[r] - off < h; ++r) {
        // Rows of height 0 are left out. The first row's top may be negative and the last row's
        // bottom may lie below the view.
        if (m_heights[r] > 0)
            out.append({r, int(m_tops[r] - off), int(m_tops[r + 1] - off)});
    }
    return out;
}

void VirtualListView::reportVisible()
{
    QVector<VisibleRow> now = visibleRows();
    if (now == m_lastVisible)
        return;
    // Stored before the signal goes out, so a slot that leads back here compares with the new
    // state and does not cause the same report again.
    m_lastVisible = std::move(now);
    emit visibleRowsChanged();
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
    // A running animation would pull the view back at its next step. Stopping it calls its done
    // callback before the jump takes place.
    if (m_anim)
        m_anim->stop();
    verticalScrollBar()->setValue(int(std::lround(offset)));
    return true;
}

int VirtualListView::rawTarget(int index, std::optional<int> topInset) const
{
    // With an inset the row's top lands that far below the view's top, otherwise its bottom meets
    // the view's bottom. For a row at 1000, 60 px high, in a 400 px view, an inset of 20 gives 980
    // and no inset gives 660. The result is not clamped and may be negative.
    const int top = rowTop(index);
    if (topInset)
        return top - *topInset;
    return top + rowHeight(index) - viewport()->height();
}

// With estimates, the rows the view will show there are measured first, so the row lands
// exactly where it was asked to.
int VirtualListView::targetOffset(int index, std::optional<int> topInset)
{
    if (!lazy())
        return rawTarget(index, topInset);
    for (int round = 0; round < kSettleRounds; ++round) {
        const int onScreen = rowAt(0);
        const qint64 onScreenDelta = onScreen < 0 ? 0 : m_tops[onScreen] - verticalScrollBar()->value();
        bool changed = makeExact(index);
        if (changed) {
            rebuildTops(index);
            updateScrollRange();
        }
        const int t = std::clamp(rawTarget(index, topInset), 0, std::max(0, contentHeight() - viewport()->height()));
        // measureSpan stands before the || so that it runs even when the row's own height has
        // already changed.
        changed = measureSpan(t, qint64(t) + viewport()->height()) || changed;
        if (!changed)
            break;
        // What is on screen now stays put until the jump itself moves it.
        if (onScreen >= 0) {
            const bool was = m_settling;
            // Keeps onValueChanged from settling during this correction. The previous value is put
            // back because the call may itself come from within a settle.
            m_settling = true;
            verticalScrollBar()->setValue(int(m_tops[onScreen] - onScreenDelta));
            m_settling = was;
        }
    }
    return rawTarget(index, topInset);
}

bool VirtualListView::jumpToIndex(int index, std::optional<int> topInset)
{
    if (index < 0 || index >= rowCount())
        return false;
    return jumpToOffset(targetOffset(index, topInset));
}

// An index out of range reports done(false) at once. Once started, done(true) is reported on
// stopping, whether or not the target was reached.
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
    // Rows measured on the way can move the target: the end follows it.
    const QString key = m_keys.value(index);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim, index, topInset](const QVariant &v) {
        verticalScrollBar()->setValue(v.toInt());
        if (lazy() && index < rowCount())
            anim->setEndValue(std::clamp(rawTarget(index, topInset), 0, verticalScrollBar()->maximum()));
    });
    // Reported once, also when a newer jump stops it half-way.
    auto reported = std::make_shared<bool>(false);
    connect(anim, &QAbstractAnimation::stateChanged, this,
            [this, anim, index, topInset, key, done, reported](QAbstractAnimation::State state) {
                if (state != QAbstractAnimation::Stopped || *reported)
                    return;
                *reported = true;
                // Tells a finished run from one stopped early: only the former may move the view
                // to the target, as a newer jump has taken over in the latter.
                const bool reachedEnd = anim->currentTime() >= anim->duration();
                // The last step can bring unmeasured rows into view and shift the target, so the
                // final offset is worked out again, provided the index still has the key it had at
                // the start.
                if (reachedEnd && lazy() && index < rowCount() && m_keys.value(index) == key)
                    verticalScrollBar()->setValue(targetOffset(index, topInset));
                if (done)
                    done(true);
            });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void VirtualListView::onValueChanged(int value)
{
    settleVisible();
    // Settling may have moved the view: report where it ended.
    value = verticalScrollBar()->value();
    ScrollNotification n;
    n.offset = value;
    n.maxExtent = verticalScrollBar()->maximum();
    // The flag is set while userScrollTo moves the bar, so a wheel turn sends UserScroll first and
    // then Update, while a jump from code sends only Update.
    if (m_userScroll) {
        ScrollNotification user = n;
        user.kind = ScrollNotification::UserScroll;
        user.towardStart = m_userTowardStart;
        emit scrollNotification(user);
    }
    n.kind = ScrollNotification::Update;
    emit scrollNotification(n);
    viewport()->update();
    reportVisible();
}

void VirtualListView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    if (!m_delegate || rowCount() == 0)
        return;
    if (lazy()) {
        // Rows normally are measured as they come into view; anything left is done now.
        const int before = verticalScrollBar()->value();
        const qint64 height = contentHeight();
        settleVisible();
        // Settling moved or resized rows, so the area being painted may be too small; a full
        // repaint is queued while this one goes on with the new layout.
        if (verticalScrollBar()->value() != before || contentHeight() != height)
            viewport()->update();
    }
    const QRect clip = event->rect();
    int row = rowAt(clip.top());
    if (row < 0)
        row = 0;
    for (; row < rowCount(); ++row) {
        const QRect r = rowRect(row);
        if (r.top() > clip.bottom())
            break;
        if (r.height() <= 0 || !r.intersects(clip))
            continue;
        // Saving and restoring keeps pens, transforms and clips set by one row from reaching the
        // next, and the clip stops a row painting over its neighbours.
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
    // Read before the range is renewed, since a taller view lowers the maximum. This does not
    // depend on keepEnd, and a list that fitted its view counts as at its end, so it shows its
    // last row when it stops fitting.
    const bool wasAtEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const int topRow = rowAt(0);
    const int topDelta = topRow >= 0 ? rowTop(topRow) - verticalScrollBar()->value() : 0;
    // Heights depend on the width alone; a change in view height needs just a new scroll range.
    if (viewport()->width() != m_cacheWidth)
        remeasure(true);
    updateScrollRange();
    // Keep the newest row at the bottom, else the top row where it was.
    if (wasAtEnd)
        stickToEnd();
    else if (topRow >= 0 && topRow < rowCount())
        verticalScrollBar()->setValue(rowTop(topRow) - topDelta);
    settleVisible();
    reportVisible();
}

void VirtualListView::userScrollTo(int offset)
{
    QScrollBar *bar = verticalScrollBar();
    m_userScroll = true;
    // Set before the bar moves, because onValueChanged runs inside setValue and reads the
    // direction from here.
    m_userTowardStart = offset < bar->value();
    const int before = bar->value();
    bar->setValue(offset);
    // At an end the view does not move; the attempt is still reported (a list that fits its
    // view learns that the user pulled at it).
    if (bar->value() == before) {
        ScrollNotification n;
        n.kind = ScrollNotification::UserScroll;
        n.offset = before;
        n.maxExtent = bar->maximum();
        n.towardStart = offset < before;
        emit scrollNotification(n);
    }
    m_userScroll = false;
}

void VirtualListView::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        event->ignore();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    // One wheel notch is 120 units, so with a single step of 40 it moves 120 * 40 / 120 * 3 / 2 =
    // 60 px. Multiplying before dividing keeps finer deltas: 15 units still give 7 px. A positive
    // delta goes toward the start.
    userScrollTo(bar->value() - dy * bar->singleStep() / 120 * 3 / 2);
    event->accept();
}

void VirtualListView::anchorPress(int row)
{
    // The press is tied to the place key because rows may move before the release. A press outside
    // the rows is active too, but with an empty key, so its release reaches no row.
    m_anchor = {};
    m_anchor.active = true;
    // The delegate may already have changed its rows while the list has not been told yet, so the
    // index has to be valid for both.
    if (m_delegate && row >= 0 && row < std::min(rowCount(), m_delegate->rowCount())) {
        m_anchor.place = m_delegate->rowPlaceKey(row);
        m_anchor.row = row;
    }
}

int VirtualListView::anchoredRow() const
{
    if (!m_anchor.active || m_anchor.place.isEmpty() || !m_delegate)
        return -1;
    const int n = std::min(rowCount(), m_delegate->rowCount());
    if (m_anchor.row >= 0 && m_anchor.row < n && m_delegate->rowPlaceKey(m_anchor.row) == m_anchor.place)
        return m_anchor.row;
    // The rows moved: the item is looked for once, and followed from where it is found.
    m_anchor.row = -1;
    for (int r = 0; r < n; ++r)
        if (m_delegate->rowPlaceKey(r) == m_anchor.place)
            return m_anchor.row = r;
    return -1;
}

// rowAt looks at the height alone, so the viewport test is what rejects a release to the left or
// right of the list.
bool VirtualListView::releasesOnAnchor(const QPoint &pos) const
{
    const int row = anchoredRow();
    return row >= 0 && rowAt(pos.y()) == row && viewport()->rect().contains(pos);
}

void VirtualListView::forwardMouse(QMouseEvent *event)
{
    if (!m_delegate)
        return;
    const QPoint pos = event->position().toPoint();
    const QEvent::Type type = event->type();
    int row = rowAt(pos.y());
    if (type == QEvent::MouseMove)
        setHoverRow(row);
    // Qt delivers the second press of a double click as its own event type. Without an anchor from
    // it, the release that follows would reach no row.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        anchorPress(row);
    } else if (type == QEvent::MouseButtonRelease) {
        // A release reaches only the item pressed, and only over it: over another item (the
        // rows moved under the finger) or with its item gone it taps nothing.
        const bool on = releasesOnAnchor(pos);
        const bool onItem = m_anchor.active && !m_anchor.place.isEmpty();
        row = anchoredRow();
        dropPress();
        if (!on) {
            // The row is -1 here if the pressed item no longer exists, so the delegate must accept
            // that value.
            if (onItem)
                m_delegate->rowPressAborted(row);
            viewport()->setCursor(Qt::ArrowCursor);
            return;
        }
    } else if (m_anchor.active && (event->buttons() & Qt::LeftButton)) {
        // A drag stays with the item it began on.
        row = anchoredRow();
    }
    if (row >= 0) {
        // In a drag the pointer may have left the row, so the local position can be negative or
        // larger than the row.
        const QPoint local = pos - rowRect(row).topLeft();
        m_delegate->rowMouseEvent(row, event, local);
        viewport()->setCursor(m_delegate->rowCursor(row, local));
    } else {
        viewport()->setCursor(Qt::ArrowCursor);
    }
}

void VirtualListView::setHoverRow(int row)
{
    if (row == m_hoverRow)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    // Only leaving is reported; the delegate learns of the newly hovered row from the move event
    // forwarded after this. The index is checked because rows may have gone since it was stored.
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
    // Moving onto the scroll bar leaves the viewport but not the widget, so leaveEvent alone would
    // keep the row hovered. When both arrive, the second finds -1 already set and does nothing.
    if (event->type() == QEvent::Leave)
        setHoverRow(-1);
    return QAbstractScrollArea::viewportEvent(event);
}
