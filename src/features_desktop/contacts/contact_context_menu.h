#pragma once
#include "widgets/pc/desktop_context_menu.h"

#include <QPoint>
#include <functional>

class QWidget;

enum class ContactMenuAction { Chat, Profile };

// The small right-click menu of one contact: "发送消息" and "查看资料". At most one is
// shown; showing another replaces it.
class ContactContextMenu
{
public:
    static const DesktopContextMenuGeometry &geometry();
    // Shows the menu at the pointer's global position; the callback gets the chosen action.
    static void show(QWidget *context, std::function<void(ContactMenuAction)> onSelect, QPoint globalPos);
    // Removes the menu if it is shown; safe at any time.
    static void hide();
    static bool isShowing();
    static DesktopContextMenu *current();
};
