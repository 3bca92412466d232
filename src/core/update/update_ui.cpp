#include "core/update/update_ui.h"

namespace {
UpdateUi *g_ui = nullptr;
}

UpdateUi *UpdateUi::current() { return g_ui; }

void UpdateUi::set(UpdateUi *ui) { g_ui = ui; }
