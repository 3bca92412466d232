/*
 * Routes window commands to an installed WindowManager or, by default, to a Qt widget looked up
 * again on each call. With no widget to act on, commands do nothing and isMaximized answers false.
 */
#include "platform/ui/window_manager.h"

#include <QApplication>
#include <QWindow>

namespace {
WindowManager *g_override = nullptr;
}

WindowManager &WindowManager::instance()
{
    return g_override ? *g_override : QtWindowManager::shared();
}

void WindowManager::setInstance(WindowManager *wm) { g_override = wm; }

QtWindowManager &QtWindowManager::shared()
{
    static QtWindowManager wm;
    return wm;
}

QWidget *QtWindowManager::window() const
{
    // The QPointer turns null once the widget is destroyed, so later calls fall through to the
    // active window.
    if (m_window)
        return m_window;
    return QApplication::activeWindow();
}

void QtWindowManager::minimize()
{
    if (QWidget *w = window())
        w->showMinimized();
}

bool QtWindowManager::isMaximized() const
{
    QWidget *w = window();
    return w && w->isMaximized();
}

void QtWindowManager::maximize()
{
    if (QWidget *w = window())
        w->showMaximized();
}

void QtWindowManager::unmaximize()
{
    if (QWidget *w = window())
        w->showNormal();
}

void QtWindowManager::close()
{
    if (QWidget *w = window())
        w->close();
}

void QtWindowManager::startDragging()
{
    QWidget *w = window();
    // A widget has no window handle until its native window is created.
    if (w && w->windowHandle())
        w->windowHandle()->startSystemMove();
}

void QtWindowManager::startResizing(Qt::Edges edges)
{
    QWidget *w = window();
    if (w && w->windowHandle())
        w->windowHandle()->startSystemResize(edges);
}

void QtWindowManager::showAndFocus()
{
    QWidget *w = window();
    if (!w)
        return;
    // Clears only the minimized bit, so a window maximised before it was minimised comes back
    // maximised.
    if (w->isMinimized())
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}
