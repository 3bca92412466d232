/*
 * Keeps one non-owning pointer for the whole process; the comparison in uninstall() stops a
 * departing page from clearing a newer page's registration.
 */
#include "features/chat/chat_list_page_controller.h"

namespace {
ChatListPageController *g_current = nullptr;
}

ChatListPageController *ChatListPageController::current() { return g_current; }

void ChatListPageController::install(ChatListPageController *controller) { g_current = controller; }

void ChatListPageController::uninstall(ChatListPageController *controller)
{
    if (g_current == controller)
        g_current = nullptr;
}
