#pragma once
// Streaming threads of a pipeline at a lowered priority, for work that keeps every core busy
// for as long as it runs (the video compressor): they give way to the window's.
#include <gst/gst.h>

namespace gstnice {

// A pool whose every task gets a thread of its own at the lowered priority (the shared
// threads GStreamer would take would keep the priority for whatever used them next, a
// call's sound included). Threads that a task starts (an encoder's, a decoder's) inherit it.
GstTaskPool *newPool();

// Puts each streaming thread of the pipeline whose bus this is in `pool` as it is made; the
// handler keeps no reference: `pool` outlives the pipeline's tasks.
void useForStreaming(GstBus *bus, GstTaskPool *pool);

// Lowers the calling thread to the pool's priority for good, ten steps of niceness below the
// process's main thread (the window's) however the program was started (a thread that does
// the pipeline's work itself; the threads it starts inherit it).
void lowerCurrentThread();

} // namespace gstnice
