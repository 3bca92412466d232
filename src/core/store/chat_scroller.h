#pragma once
#include "core/store/chat_scroller_base.h"

// The scroll state of one open mobile chat room, created and dropped with the room and
// handed to its message list. At the bottom within 8 px; near the bottom with a band: it
// turns false beyond 270 px and true again within 260 px, so a view resting in between
// keeps what it had. The list calls setItemCount at every rebuild and scheduleSync at every
// scroll report; the room listens to the flags.
class ChatScroller : public ChatScrollerBase
{
    Q_OBJECT
public:
    static constexpr double AtBottomPx = 8;
    static constexpr double NearOffPx = 270;
    static constexpr double NearOnPx = 260;

    explicit ChatScroller(QObject *parent = nullptr)
        : ChatScrollerBase(Numbers{AtBottomPx, NearOffPx, NearOnPx, 12}, parent)
    {
    }

    // Once, when the list's first messages show: waits for the list to be laid out (12
    // looks, 16 ms apart) and jumps to the newest row.
    QCoro::Task<bool> ensureFirstScreenBottom() { return jumpToBottomWhenAttached(); }
};
