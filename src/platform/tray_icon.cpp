/*
 * Keeps the one factory that create() calls for each icon, giving null without one.
 */
#include "platform/tray_icon.h"

namespace {
TrayIcon::Factory &factory()
{
    static TrayIcon::Factory f;
    return f;
}
} // namespace

void TrayIcon::setFactory(Factory f) { factory() = std::move(f); }

std::unique_ptr<TrayIcon> TrayIcon::create() { return factory() ? factory()() : nullptr; }
