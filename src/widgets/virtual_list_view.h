#pragma once
#include "core/store/chat_scroller_pc.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QVector>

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
};

// A vertical list of painted rows of different heights over QAbstractScrollArea, oldest
// first. Heights are measured once per row key and width and cached; positions come from
// the prefix sums. It keeps no position on its own when rows are inserted: whoever inserts
// rows above the view decides (the chat scroller keeps its anchor).
class VirtualListView : public QAbstractScrollArea, public ScrollListController
{
    Q_OBJECT
public:
    explicit VirtualListView(QWidget *parent = nullptr);
    ~VirtualListView() override;

    void setDelegate(VirtualListDelegate *delegate);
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

    int rowCount() const { return int(m_heights.size()); }
    int rowTop(int row) const { return int(m_tops.value(row)); }
    int rowHeight(int row) const { return m_heights.value(row); }
    int contentHeight() const { return int(m_tops.isEmpty() ? 0 : m_tops.last()); }
    // Row under a viewport position, -1 for none.
    int rowAt(int viewportY) const;
    QRect rowRect(int row) const; // viewport coordinates
    // First and last row touching the view (-1, -1 when empty).
    QPair<int, int> visibleRange() const;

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

protected:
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
    void remeasure(bool all);
    void rebuildTops(int from = 0);
    int measureAt(int row, int width, const QString &key);
    void updateScrollRange();
    int targetOffset(int index, std::optional<int> topInset) const;
    void forwardMouse(QMouseEvent *event);
    void setHoverRow(int row);
    void onValueChanged(int value);

    VirtualListDelegate *m_delegate = nullptr;
    QVector<QString> m_keys;
    QVector<int> m_heights;
    QVector<qint64> m_tops; // size rowCount + 1
    QHash<QString, int> m_cache; // key -> height at m_cacheWidth
    int m_cacheWidth = -1;
    int m_hoverRow = -1;
    int m_pressRow = -1;
    bool m_userScroll = false;
    bool m_userTowardStart = false;
    QPointer<QVariantAnimation> m_anim;
};
