/*
 * Lets the user resize a window by dragging its border, with a cursor that shows the direction. A
 * filter on the widget waits for the native window, and attach() then puts a second one on that
 * window, where mouse events are seen before Qt hands them to child widgets. A move with no button
 * down becomes edges and then a cursor shape; a left press on an edge starts the resize through
 * WindowManager. The cursor applies to the whole application, so m_cursor records whether one is
 * set.
 */
#include "platform/ui/window_edge_resizer.h"

#include "platform/ui/window_manager.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowEdgeResizer::WindowEdgeResizer(QWidget *window) : QObject(window), m_widget(window)
{
    // The native window exists once the widget is shown; wait for it when needed.
    window->installEventFilter(this);
    attach();
}

// An override cursor left behind would stay on the whole application after this object is gone.
WindowEdgeResizer::~WindowEdgeResizer() { setCursorShape(std::nullopt); }

void WindowEdgeResizer::attach()
{
    // Called again on later show events; once a window is held this returns early.
    if (m_window || !m_widget || !m_widget->windowHandle())
        return;
    m_window = m_widget->windowHandle();
    m_window->installEventFilter(this);
}

Qt::Edges WindowEdgeResizer::edgesAt(QPoint pos, QSize size)
{
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {};
    const bool nearLeft = x < kBand, nearRight = x >= w - kBand, nearTop = y < kBand, nearBottom = y >= h - kBand;
    if (!nearLeft && !nearRight && !nearTop && !nearBottom)
        return {};
    Qt::Edges edges;
    // A corner reaches further along the border than the border is deep. Were kBand 5 and kCorner
    // 16, the point (10, 2) would give left and top, (100, 2) only top, and (10, 10) nothing, as
    // it lies in no band.
    if (nearLeft || ((nearTop || nearBottom) && x < kCorner))
        edges |= Qt::LeftEdge;
    if (nearRight || ((nearTop || nearBottom) && x >= w - kCorner))
        edges |= Qt::RightEdge;
    if (nearTop || ((nearLeft || nearRight) && y < kCorner))
        edges |= Qt::TopEdge;
    if (nearBottom || ((nearLeft || nearRight) && y >= h - kCorner))
        edges |= Qt::BottomEdge;
    return edges;
}

Qt::CursorShape WindowEdgeResizer::cursorFor(Qt::Edges edges)
{
    // Expects at least one edge, since none would give the vertical shape. Top left and bottom
    // right share one diagonal, the other two corners the other.
    const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v) {
        const bool mainDiagonal = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        return mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

bool WindowEdgeResizer::resizable() const
{
    // Equal minimum and maximum sizes mark a window of fixed size, which gets neither cursor nor
    // resize.
    return m_widget && !(m_widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
           && m_widget->minimumSize() != m_widget->maximumSize();
}

void WindowEdgeResizer::setCursorShape(std::optional<Qt::CursorShape> shape)
{
    // An override cursor, because the child under the pointer would replace a window cursor.
    if (shape == m_cursor)
        return;
    // Qt keeps override cursors on a stack. One is pushed at most, a new shape replaces it in
    // place, and a single restore takes it off.
    if (!shape)
        QGuiApplication::restoreOverrideCursor();
    else if (m_cursor)
        QGuiApplication::changeOverrideCursor(QCursor(*shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(*shape));
    m_cursor = shape;
}

bool WindowEdgeResizer::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == m_widget) {
        if (e->type() == QEvent::Show || e->type() == QEvent::WinIdChange)
            attach();
        else if (e->type() == QEvent::WindowStateChange)
            setCursorShape(std::nullopt);
        return false;
    }
    if (obj != m_window)
        return false;
    switch (e->type()) {
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->buttons() != Qt::NoButton)
            break; // a drag under way keeps its cursor
        const Qt::Edges edges = resizable() ? edgesAt(me->position().toPoint(), m_window->size()) : Qt::Edges();
        setCursorShape(edges ? std::optional(cursorFor(edges)) : std::nullopt);
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() != Qt::LeftButton || !resizable())
            break;
        const Qt::Edges edges = edgesAt(me->position().toPoint(), m_window->size());
        if (!edges)
            break;
        WindowManager::instance().startResizing(edges);
        return true; // the border's press is not a click on what lies under it
    }
    case QEvent::Leave:
    case QEvent::Hide:
        setCursorShape(std::nullopt);
        break;
    default:
        break;
    }
    return false;
}
