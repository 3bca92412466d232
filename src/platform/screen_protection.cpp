/*
 * Keeps one counter per protection, which reads as on while its counter is above zero.
 */
#include "platform/screen_protection.h"

#include <algorithm>

namespace screenprotection {
namespace {

int g_blocking = 0;
int g_leakage = 0;

void count(int &counter, bool on)
{
    // A surplus "off" stays at 0; at -1 it would cancel the next "on".
    counter = std::max(0, counter + (on ? 1 : -1));
}

} // namespace

void setScreenshotBlocking(bool on)
{
    count(g_blocking, on);
}

void setDataLeakageProtection(bool on)
{
    count(g_leakage, on);
}

bool screenshotBlocking()
{
    return g_blocking > 0;
}

bool dataLeakageProtection()
{
    return g_leakage > 0;
}

} // namespace screenprotection
