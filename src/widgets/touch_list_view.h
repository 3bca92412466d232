#pragma once
#include "widgets/swipe_action_row.h"
#include "widgets/virtual_list_view.h"

#include <QElapsedTimer>
#include <optional>

class PullToRefresh;

// A list of painted rows handled as a phone handles them: a finger (the mouse) drags the
// list; a press that does not move is a tap on the row's item, when the release lands on
// that item (rows that move under the finger tap nothing); rows with actions slide left to
// uncover them (one open at a time; a tap, a scroll or an action closes it); with
// pull-to-refresh on, pulling past the top asks for a refresh. A row darkens while pressed.
class TouchListView : public VirtualListView, protected VirtualListDelegate
{
    Q_OBJECT
public:
    static constexpr int kSlopPx = 8;
    static constexpr int kSidewaysSwipePx = 60;

    // `swipeFraction`: the share of a row's width its actions take together.
    explicit TouchListView(double swipeFraction = 0.6, QWidget *parent = nullptr);
    ~TouchListView() override;

    void setPullToRefresh(bool on);
    PullToRefresh *pullToRefresh() const { return m_pull; }
    SwipeActionRow *swipe() const { return m_swipe; }
    // The row pressed and not (yet) dragged, -1 for none: where the pressed item is now.
    int pressedRow() const { return m_pressedShown ? anchoredRow() : -1; }

    // What a finger does, for tests and benchmarks (viewport coordinates).
    void touchPress(const QPoint &pos);
    void touchMove(const QPoint &pos);
    void touchRelease(const QPoint &pos);

signals:
    void refreshRequested();
    // A sideways swipe over rows that have no actions: +1 to the left, -1 to the right.
    void swipedSideways(int direction);

protected:
    // Subclasses call setDelegate(this) once built, and paint rows here instead of paintRow.
    virtual void paintRowContent(QPainter &p, int row, const QRect &rect) = 0;
    virtual void rowTapped(int row, const QPoint &local) = 0;
    virtual QList<SwipeAction> swipeActions(int row) const
    {
        Q_UNUSED(row);
        return {};
    }
    virtual void swipeActionTriggered(int row, int action)
    {
        Q_UNUSED(row);
        Q_UNUSED(action);
    }
    // The row's identity for its swipe state: its item (the place key).
    QString swipeKey(int row) const { return rowPlaceKey(row); }

    void paintRow(QPainter &p, int row, const QRect &rect) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    enum class Mode { Undecided, Scroll, Swipe, Sideways, Done };
    int rowOfKey(const QString &key) const;
    void setPressed(bool shown);

    SwipeActionRow *m_swipe;
    PullToRefresh *m_pull = nullptr;
    struct Press
    {
        bool active = false;
        QPoint pos;
        int startOffset = 0;
        Mode mode = Mode::Undecided;
        int action = -1; // an action of the open row under the press
        bool closedOpenRow = false;
    } m_press;
    bool m_pressedShown = false;
};
