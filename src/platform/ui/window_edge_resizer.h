#pragma once
#include <QObject>
#include <QPointer>
#include <Qt>
#include <optional>

class QWidget;
class QWindow;

// Resize borders for a frameless top-level window: within a band along its edges (wider at
// the corners) the pointer shows the resize cursor and a press hands the resize to the
// window manager. Watches the window's events before any child widget sees them.
class WindowEdgeResizer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBand = 6;    // along each edge
    static constexpr int kCorner = 12; // along an edge from a corner, where both edges count

    // Attaches to `window` (a top-level widget), as its child.
    explicit WindowEdgeResizer(QWidget *window);
    ~WindowEdgeResizer() override;

    // The edges a point (window coordinates) grabs in a window of `size`; none inside.
    static Qt::Edges edgesAt(QPoint pos, QSize size);
    static Qt::CursorShape cursorFor(Qt::Edges edges);

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void attach();
    bool resizable() const;
    void setCursorShape(std::optional<Qt::CursorShape> shape);

    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
    std::optional<Qt::CursorShape> m_cursor; // the override cursor we set, if any
};
