#pragma once
#include <QtGlobal>

// Where a forwarded message goes: the conversation, the peer's uid or the group id.
struct ForwardTarget {
    qint64 convId = 0;
    qint64 targetId = 0;
    bool isGroup = false;
};
