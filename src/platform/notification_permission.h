#pragma once
// Whether the system lets the application show notifications. Desktop sessions on Linux
// have no such switch: the request is always granted and there is no settings page.
namespace notificationpermission {

// Asks for the permission (the system asks the user only while undecided); true when
// notifications may be shown.
bool request();
// Whether notifications may be shown now, without asking.
bool granted();
// Opens the application's own page in the system settings (none here).
void openAppSettings();

// Tests replace the system calls; nullptr restores them.
using Handler = bool (*)();
void setHandler(Handler handler);
void setGrantedHandler(Handler handler);
using Action = void (*)();
void setOpenSettingsHandler(Action action);

} // namespace notificationpermission
