#pragma once
// GStreamer is started once per process, by whichever of the media module's users needs it
// first (the call engine, the video compressor); any thread.
namespace gstinit {
bool ready();
} // namespace gstinit
