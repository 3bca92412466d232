/*
 * Defines the two registration pointers, null until something sets them.
 */
#include "core/store/store_hooks.h"

FriendStoreHooks *StoreHooks::friends = nullptr;
GroupStoreHooks *StoreHooks::groups = nullptr;
