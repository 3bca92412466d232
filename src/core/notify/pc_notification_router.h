#pragma once
#include <QString>

// Turns the payload of a clicked toast into a navigation of the desktop window, through
// the callbacks of desktopRootController():
//   "open_chat:<target>:<1|0>"  the group, or the one-to-one chat with that user
//   "open_new_friend"           the new-friends popup (after the next frame)
//   "open_system_notify"        the system-notice popup (after the next frame)
// Anything else, "open_call:<id>" included, and malformed payloads do nothing.
class PcNotificationRouter
{
public:
    static void handle(const QString &payload);

    static inline const QString kOpenNewFriend = QStringLiteral("open_new_friend");
    static inline const QString kOpenSystemNotify = QStringLiteral("open_system_notify");
    static inline const QString kOpenChat = QStringLiteral("open_chat");
    static inline const QString kOpenCall = QStringLiteral("open_call");

    // The payload of a conversation's toast: its target (peer uid or group id) and kind.
    static QString openChatPayload(qint64 targetId, bool isGroup);
};
