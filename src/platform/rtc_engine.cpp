#include "platform/rtc_engine.h"

#include "platform/gst_rtc_engine.h"

std::unique_ptr<RtcEngine> RtcEngine::createDefault() { return std::make_unique<GstRtcEngine>(); }
