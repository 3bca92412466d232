#include "platform/haptics.h"

namespace haptics {

void lightImpact() {}
void selectionClick() {}

} // namespace haptics
