#pragma once
#include <QtGlobal>
#include <functional>

// The way other code opens a chat or a popup in the signed-in desktop window. The desktop
// root page installs the callbacks; until then (and after sign-out) they are empty and
// callers do nothing.
struct DesktopRootController {
    std::function<void(qint64 convId, qint64 targetId, bool isGroup)> onOpenChat;
    std::function<void()> onOpenNewFriend;
    std::function<void()> onOpenSystemNotify;
    // Closes the open chat: the pane shows that no chat is selected.
    std::function<void()> onCloseChat;
};

// The one process-wide instance, created on first use and never replaced.
DesktopRootController &desktopRootController();
