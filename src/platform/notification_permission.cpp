#include "platform/notification_permission.h"

namespace notificationpermission {

namespace {
Handler g_handler = nullptr;
}

bool request() { return g_handler ? g_handler() : true; }

void setHandler(Handler handler) { g_handler = handler; }

} // namespace notificationpermission
