/*
 * Routes each call through a replaceable function pointer; with none set, both queries answer true
 * and opening the settings does nothing, so passing nullptr to a setter restores that default.
 */
#include "platform/notification_permission.h"

namespace notificationpermission {

namespace {
Handler g_handler = nullptr;
Handler g_granted = nullptr;
Action g_openSettings = nullptr;
} // namespace

bool request() { return g_handler ? g_handler() : true; }

bool granted() { return g_granted ? g_granted() : true; }

void openAppSettings()
{
    if (g_openSettings)
        g_openSettings();
}

void setHandler(Handler handler) { g_handler = handler; }
void setGrantedHandler(Handler handler) { g_granted = handler; }
void setOpenSettingsHandler(Action action) { g_openSettings = action; }

} // namespace notificationpermission
