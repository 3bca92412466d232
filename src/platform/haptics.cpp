/*
 * Gives the haptic calls empty bodies, so callers need no check.
 */
#include "platform/haptics.h"

namespace haptics {

void lightImpact() {}
void mediumImpact() {}
void selectionClick() {}

} // namespace haptics
