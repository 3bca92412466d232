#pragma once
#include "core/store/chat_scroller_base.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QVector>
#include <functional>

class QVariantAnimation;

// What a VirtualListView shows. Rows are painted, never widgets: only the visible ones cost
// anything. `rowKey` names a row's content: a row whose key is unchanged keeps its measured
// height, a new key is measured again.
class VirtualListDelegate
{
public:
    virtual ~VirtualListDelegate() = default;
    virtual int rowCount() const = 0;
    virtual QString rowKey(int row) const = 0;
    virtual int measureRow(int row, int width) = 0;
    virtual void paintRow(QPainter &painter, int row, const QRect &rect) = 0;
    // Mouse presses, moves and releases in row coordinates; true when the row took it.
    virtual bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local)
    {
        Q_UNUSED(row);
        Q_UNUSED(event);
        Q_UNUSED(local);
        return false;
    }
    virtual Qt::CursorShape rowCursor(int row, const QPoint &local)
    {
        Q_UNUSED(row);
        Q_UNUSED(local);
        return Qt::ArrowCursor;
    }
    // The pointer left the row (or the list).
    virtual void rowLeft(int row) { Q_UNUSED(row); }
    // A press ended away from the item it began on: released over another row or none, or
    // its item went (`row` -1). No tap; a row that followed the press forgets it.
    virtual void rowPressAborted(int row) { Q_UNUSED(row); }
    // The item the row shows, whatever its state (a message id, a uid): a press stays with
    // it while rows move, and with keepPlaceByKey the rows on screen are found again by it
    // after rows are inserted or removed. Defaults to rowKey, which must then name the item.
    virtual QString rowPlaceKey(int row) const { return rowKey(row); }
};

// Behaviours a long list turns on; all off by default.
struct VirtualListOptions
{
    // Above 0: a row is measured only when it first comes into view (or a jump needs it);
    // until then it counts this many pixels, or its height at the last width. When rows
    // above the view turn out taller or shorter, the view moves with them, so nothing on
    // screen shifts. A width change measures only the rows in view.
    int estimatedRowHeight = 0;
    // The rows on screen keep their place when rows are inserted, removed or changed above
    // them: the first visible row is found again by its place key and put back where it was
    // (by its bottom edge when that row itself changed height).
    bool keepPlaceByKey = false;
    // A view at its end (or showing all of a short list) stays at its end while the rows
    // there are measured or change height: a chat's newest row stays in view however late
    // a picture's or a chip's height is known. Rows appended remain the owner's call.
    bool keepEnd = false;
};

// A row touching the view: its edges in viewport pixels (top inclusive, bottom exclusive);
// a row cut by the view's top has a negative top, one cut by its bottom a bottom beyond the
// view's height.
struct VisibleRow
{
    int row = -1;
    int top = 0;
    int bottom = 0;
    bool operator==(const VisibleRow &) const = default;
};

// A vertical list of painted rows of different heights over QAbstractScrollArea, oldest
// first. Heights are measured once per row key and width and cached; positions come from
// the prefix sums. By default it keeps no position on its own when rows are inserted:
// whoever inserts rows above the view decides (the desktop chat scroller keeps its anchor);
// see VirtualListOptions for lazily measured rows and rows that keep their place by key.
class VirtualListView : public QAbstractScrollArea, public ScrollListController
{
    Q_OBJECT
public:
    explicit VirtualListView(QWidget *parent = nullptr);
    ~VirtualListView() override;

    void setDelegate(VirtualListDelegate *delegate);
    // Set before the delegate, or a reload follows.
    void setOptions(const VirtualListOptions &options);
    const VirtualListOptions &options() const { return m_options; }
    // Rows may have changed: re-reads the keys, measures new ones and repaints.
    void reload();
    void updateRow(int row);
    // Rows [first, first + removed) became `inserted` new rows (an insertion, a removal or
    // both): only the new rows are read and measured, the rest keep their heights. The
    // offset stays where it was in pixels. Falls back to reload() when the counts disagree.
    void spliceRows(int first, int removed, int inserted);
    void insertRows(int first, int count) { spliceRows(first, 0, count); }
    void removeRows(int first, int count) { spliceRows(first, count, 0); }
    // Rows whose content may have changed in place: their keys are read again and rows
    // with a new key are measured again.
    void refreshRows(int first, int count);
    // The delegate's rows went from `before` rows to `after` (a list the view follows, oldest
    // first): rows whose ids match at the front and at the back are kept, those between are
    // spliced; kept rows whose content changed, and the row after new ones (a time chip may
    // come or go), are read again. More than 64 changed rows reload everything.
    void applyRowChanges(int before, int after, const std::function<bool(int oldRow, int newRow)> &sameId,
                         const std::function<bool(int oldRow, int newRow)> &sameContent);

    int rowCount() const { return int(m_heights.size()); }
    int rowTop(int row) const { return int(m_tops.value(row)); }
    int rowHeight(int row) const { return m_heights.value(row); }
    int contentHeight() const { return int(m_tops.isEmpty() ? 0 : m_tops.last()); }
    // Row under a viewport position, -1 for none.
    int rowAt(int viewportY) const;
    QRect rowRect(int row) const; // viewport coordinates
    // First and last row touching the view (-1, -1 when empty).
    QPair<int, int> visibleRange() const;
    // The rows touching the view with their edges, first to last; visibleRowsChanged()
    // tells when any of them changes (a scroll, a new layout, a row measured).
    QVector<VisibleRow> visibleRows() const;
    // The last row at least half on screen (or filling half the view), with the rows in view
    // measured first; -1 when the list is empty or not laid out.
    int lastRowMostlyShown();
    // Whether the row has been measured at the current width (always, without estimates).
    bool isRowMeasured(int row) const { return row >= 0 && row < m_exact.size() && m_exact[row]; }

    // ScrollListController
    bool hasClients() const override;
    double offset() const override;
    double maxExtent() const override;
    bool jumpToOffset(double offset) override;
    bool jumpToIndex(int index, std::optional<int> topInset) override;
    void animateToIndex(int index, std::optional<int> topInset, int ms, std::function<void(bool)> done) override;

signals:
    void scrollNotification(const ScrollNotification &notification);
    // Each finished paint of the rows (frame timing in benchmarks).
    void painted();
    // The rows touching the view or their edges changed; read them with visibleRows().
    void visibleRowsChanged();

protected:
    // Moves the view as the user's own scrolling does (a drag), with the same reports.
    void userScrollTo(int offset);
    // A press is anchored to the item of the row it began on (its place key; -1: none), so
    // that rows moving under a still finger (a message arriving) never hand it to another
    // item. Mouse events that reach rows pass here; lists with their own gestures call it.
    void anchorPress(int row);
    void dropPress() { m_anchor = {}; }
    bool isPressed() const { return m_anchor.active; }
    // The pressed item's row now; -1 without a press, for a press on no row, or when the
    // item went.
    int anchoredRow() const;
    // Whether a release at viewport `pos` lands on the pressed item.
    bool releasesOnAnchor(const QPoint &pos) const;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Cached
    {
        int height = 0;
        bool exact = false; // measured at m_cacheWidth (else a height to estimate with)
    };
    // The first visible row, to be put back at the same place after a change.
    struct Place
    {
        QString key;
        int row = -1;
        qint64 delta = 0;       // its top minus the offset
        qint64 bottomDelta = 0; // its bottom minus the offset
        bool byBottom = false;  // the row itself changed: its bottom stays (what it gained
                                // or lost on top, a time chip, does not move its content)
    };

    bool lazy() const { return m_options.estimatedRowHeight > 0; }
    void remeasure(bool all);
    void rebuildTops(int from = 0);
    // Reads the row's key and takes its height from the cache, a measurement or an estimate.
    int measureAt(int row, int width, const QString &key);
    // Measures the row now if it only has an estimate; true when its height changed.
    bool makeExact(int row);
    // Measures the rows touching [from, to) in content pixels; true when a height changed
    // (positions are rebuilt, the view's offset is left alone).
    bool measureSpan(qint64 from, qint64 to);
    // Measures the rows in view, keeping the first row that was already measured in place.
    void settleVisible();
    void stickToEnd();
    // The view shows the list's end: scrolled to it, or (with keepEnd) showing a short list whole.
    bool atEnd() const;
    Place capturePlace() const;
    void restorePlace(const Place &place, int first, int removed, int inserted);
    void readPlaceKeys(int first, int count);
    void updateScrollRange();
    int rawTarget(int index, std::optional<int> topInset) const;
    int targetOffset(int index, std::optional<int> topInset);
    void forwardMouse(QMouseEvent *event);
    void setHoverRow(int row);
    void onValueChanged(int value);
    void reportVisible();

    VirtualListDelegate *m_delegate = nullptr;
    VirtualListOptions m_options;
    QVector<QString> m_keys;
    QVector<QString> m_placeKeys; // with keepPlaceByKey only
    QVector<int> m_heights;
    QVector<bool> m_exact;
    QVector<qint64> m_tops; // size rowCount + 1
    QHash<QString, Cached> m_cache; // key -> height at m_cacheWidth
    int m_cacheWidth = -1;
    bool m_settling = false;
    QVector<VisibleRow> m_lastVisible;
    int m_hoverRow = -1;
    struct PressAnchor
    {
        bool active = false;
        QString place; // empty: the press began on no row
        mutable int row = -1; // where it was last seen
    } m_anchor;
    bool m_userScroll = false;
    bool m_userTowardStart = false;
    QPointer<QVariantAnimation> m_anim;
};
