/*
 * Defines the five registration pointers, all null until a store registers itself.
 */
#include "core/ws/frame_sinks.h"

ChatFrameSink *FrameSinks::chat = nullptr;
LinkStateSink *FrameSinks::linkState = nullptr;
FriendFrameSink *FrameSinks::friends = nullptr;
GroupFrameSink *FrameSinks::groups = nullptr;
CallFrameSink *FrameSinks::calls = nullptr;
