#pragma once
// The tray icon's menu as a user meets it: the tray host opens it, the user clicks an entry.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <utility>

namespace traymenu {

// The top-level menu that holds an entry labelled `label`, and that entry (null when none).
inline std::pair<QMenu *, QAction *> find(const QString &label)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(w))
            for (QAction *entry : menu->actions())
                if (entry->text() == label)
                    return {menu, entry};
    return {nullptr, nullptr};
}

// Opens `menu` as the tray host does and points at `entry`: where to click it, in the
// menu's window (a null point when the menu did not show).
inline QPoint open(QMenu *menu, QAction *entry)
{
    menu->popup(QPoint(40, 40));
    if (!QTest::qWaitForWindowExposed(menu))
        return {};
    const QPoint at = menu->actionGeometry(entry).center();
    QTest::mouseMove(menu->windowHandle(), at);
    QTest::qWait(20);
    return at;
}

} // namespace traymenu
