#pragma once
#include "core/store/chat_store.h"

// While alive, received frames wait in the chat store's queue (in order) instead of being
// stored: for long database work on another connection that holds the write lock.
class ChatStoreHold
{
public:
    ChatStoreHold() { ChatStore::instance().holdFrames(); }
    ~ChatStoreHold() { ChatStore::instance().releaseFrames(); }
    ChatStoreHold(const ChatStoreHold &) = delete;
    ChatStoreHold &operator=(const ChatStoreHold &) = delete;
};
