#pragma once
// The square-cell grid of the photo pickers, painted cell by cell (only the visible rows):
// 4 columns with 2 px gaps around an optional border. Scrolls with the wheel and by
// dragging; a press and release in place is a tap, one held 500 ms a long press.
#include <QAbstractScrollArea>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <optional>

class PhotoGridView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using CellPainter = std::function<void(QPainter &, const QRect &cell, int index)>;

    explicit PhotoGridView(int border, QWidget *parent = nullptr);

    void setCellPainter(CellPainter painter) { m_paint = std::move(painter); }
    void setCount(int count);
    int count() const { return m_count; }
    int cellSide() const;
    // The cell of `index` in viewport coordinates (scrolled).
    QRect cellRect(int index) const;
    int indexAt(const QPoint &viewportPos) const;
    // Whether the rows below the view are within 600 px.
    bool nearEnd() const;

    // The round selection badge of pickers in `r`: green with `number` in white when
    // `number` > 0, translucent black with a white ring otherwise.
    static void paintBadge(QPainter &p, const QRectF &r, int number);

    static constexpr int kColumns = 4;
    static constexpr int kGap = 2;
    static constexpr int kNearEndPx = 600;

signals:
    void tapped(int index, QPoint posInCell);
    void longPressed(int index);
    // The view scrolled (or grew) to within 600 px of its end.
    void endNear();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateRange();
    int contentHeight() const;
    void checkEnd();

    int m_border;
    int m_count = 0;
    CellPainter m_paint;
    std::optional<QPoint> m_pressAt;
    int m_pressScroll = 0;
    bool m_dragged = false;
    bool m_long = false;
    QTimer m_longTimer;
};
