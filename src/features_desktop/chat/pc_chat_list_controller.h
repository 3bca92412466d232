#pragma once
#include <functional>

// App-wide holder through which the root page asks the conversation list to scroll to its
// first unread conversation. The list sets the callback while it is shown.
struct PcChatListController {
    std::function<void()> scrollToFirstUnread;
    // The list that set the callback: a list going away clears only its own.
    const void *owner = nullptr;

    // Null until the conversation list first starts.
    static PcChatListController *instance();
    static PcChatListController &ensure();
};
