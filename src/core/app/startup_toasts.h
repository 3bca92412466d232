#pragma once
#include <QString>

// Toasts that must not be lost before the interface is up (what the start-up found): shown
// through the registered UiBridge at once, or as soon as one is registered.
namespace startuptoasts {
void show(const QString &text);
// Called by UiBridge::set with the new implementation: shows what waited.
void flush();
} // namespace startuptoasts
