#pragma once

// Haptic feedback of the mobile pages. A desktop has no vibration motor: all are no-ops
// here, kept so the pages read as they do on a phone.
namespace haptics {

void lightImpact();
void mediumImpact();
void selectionClick();

} // namespace haptics
