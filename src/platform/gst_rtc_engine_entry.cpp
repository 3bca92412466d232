// The voice engine's entries in the media module.
#include "platform/gst_init.h"
#include "platform/gst_rtc_engine.h"
#include "platform/media_module.h"

#include <gst/gst.h>

namespace {

const mediamodule::Provider<RtcEngine> provider([]() -> std::unique_ptr<RtcEngine> { return std::make_unique<GstRtcEngine>(); });

// Loads what a call's first join would otherwise load on the engine's worker: GStreamer
// itself and the plugins of the elements its pipelines are made of (gst_rtc_media.cpp).
void warmUp()
{
    if (!gstinit::ready())
        return;
    for (const char *name : {"udpsrc", "srtpdec", "rtpopusdepay", "opusdec", "audioconvert", "audioresample",
                             "appsink", "fakesink", "opusenc", "rtpopuspay", "srtpenc", "udpsink"}) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory)
            continue;
        if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
            gst_object_unref(loaded);
        gst_object_unref(factory);
    }
}

const mediamodule::Provider<RtcEngineWarmup> warmupProvider(&warmUp);

} // namespace
