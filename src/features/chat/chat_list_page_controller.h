#pragma once
#include <functional>

// The mobile conversation list's handle for the tab shell. The list fills the one
// process-wide slot while it exists and empties it when it goes; the shell calls
// scrollToFirstUnread on a quick second tap of the messages tab.
class ChatListPageController
{
public:
    std::function<void()> scrollToFirstUnread;

    // The registered controller, or null.
    static ChatListPageController *current();
    static void install(ChatListPageController *controller);
    // Empties the slot if it still holds `controller`.
    static void uninstall(ChatListPageController *controller);
};
