#pragma once
// Driving a real top-level window as a user does: clicks and keys go to the window and
// reach whatever lies under the pointer or holds the focus.
#include <QCoreApplication>
#include <QPoint>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace windowdriver {

// `w`'s rectangle in the coordinates of its window `window`.
inline QRect inWindow(const QWidget *window, const QWidget *w)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// The pointer comes to rest, then clicks: rows and buttons see it arrive first.
inline void clickAt(QWidget *window, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QWindow *handle = window->windowHandle();
    QTest::mouseMove(handle, pos);
    QTest::qWait(20);
    QTest::mouseClick(handle, button, {}, pos);
}

// Where `w` is seen: a layout still to be done (a page just shown, its margins changed) is
// done before the point is taken, as it is before the window paints.
inline void clickOn(QWidget *window, const QWidget *w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    clickAt(window, inWindow(window, w).center());
}

inline void pressEsc(QWidget *window) { QTest::keyClick(window->windowHandle(), Qt::Key_Escape); }

} // namespace windowdriver
