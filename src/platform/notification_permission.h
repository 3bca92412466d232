#pragma once
// Whether the system lets the application show notifications. Desktop sessions on Linux
// have no such switch: the request is always granted.
namespace notificationpermission {

// Asks for the permission; true when notifications may be shown.
bool request();

// Tests replace the system call; nullptr restores it.
using Handler = bool (*)();
void setHandler(Handler handler);

} // namespace notificationpermission
