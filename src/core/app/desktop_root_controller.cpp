/*
 * Holds the shared callback set in a function-local static.
 */
#include "core/app/desktop_root_controller.h"

DesktopRootController &desktopRootController()
{
    static DesktopRootController controller;
    return controller;
}
