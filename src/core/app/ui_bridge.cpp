#include "core/app/ui_bridge.h"

namespace {
UiBridge g_noop;
UiBridge *g_current = &g_noop;
}

UiBridge &UiBridge::instance() { return *g_current; }

void UiBridge::set(UiBridge *bridge) { g_current = bridge ? bridge : &g_noop; }
