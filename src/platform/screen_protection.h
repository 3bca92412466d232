#pragma once
// Screenshot blocking and data-leakage protection while a chat room is open. Phones offer
// both; a desktop window has neither, so here they only keep count of the rooms that asked
// (stacked rooms keep the protection until the last one closes) and do nothing else.
namespace screenprotection {

void setScreenshotBlocking(bool on);
void setDataLeakageProtection(bool on);
// Whether some room still asks for it.
bool screenshotBlocking();
bool dataLeakageProtection();

} // namespace screenprotection
