#pragma once
#include <functional>

// App-wide holder through which the root page asks the conversation list to scroll to its
// first unread conversation. The list sets the callback while it is shown.
struct PcChatListController {
    std::function<void()> scrollToFirstUnread;

    // Null until the conversation list first starts.
    static PcChatListController *instance();
    static PcChatListController &ensure();
};
