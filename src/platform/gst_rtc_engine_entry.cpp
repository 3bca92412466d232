// The voice engine's entry in the media module.
#include "platform/gst_rtc_engine.h"
#include "platform/media_module.h"

namespace {
const mediamodule::Provider<RtcEngine> provider([]() -> std::unique_ptr<RtcEngine> { return std::make_unique<GstRtcEngine>(); });
} // namespace
