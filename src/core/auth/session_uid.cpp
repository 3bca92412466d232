/*
 * Prefers the pinned uid, even a pinned 0, over AuthStore's until nullopt lifts the pin.
 */
#include "core/auth/session_uid.h"

#include "core/auth/auth_store.h"

namespace sessionuid {

namespace {
std::optional<qint64> g_pinned;
}

qint64 current() { return g_pinned ? *g_pinned : AuthStore::instance().uid(); }

void pinForTests(std::optional<qint64> uid) { g_pinned = uid; }

} // namespace sessionuid
