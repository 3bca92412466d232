#pragma once
// The steps the video compressor's runs (gst_video_compressor.cpp) are made of: elements made
// and linked, a pipeline played to its end on the worker, the file each stream is written to
// between the two runs, and the second run that puts them into the MP4.
// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include <gst/gst.h>

#include "platform/video_compressor.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace videosteps {

using Result = VideoCompressor::Result;

// No new picture for this long: the pipeline is stuck, not slow.
constexpr qint64 kStallNs = 60 * GST_SECOND;
constexpr qint64 kPollNs = 100 * GST_MSECOND;

GstElement *make(const char *factory);
// Whether every one of `made` was made; if not, drops those that were (none is in a bin yet).
bool allMade(std::initializer_list<GstElement *> made);
bool allMade(const std::vector<GstElement *> &made);
GstElement *capsFilter(const QString &caps);
// Adds `chain` to `bin` behind `pad`, linked in order; its last element's source pad stays
// free when it has one.
bool attach(GstElement *bin, GstPad *pad, const std::vector<GstElement *> &chain);

// A file the first run writes a stream to: each buffer with its times, flags and caps.
std::vector<GstElement *> toPart(const QByteArray &path);
// A buffer probe that keeps the time of the last buffer in the std::atomic<qint64> `data`.
GstPadProbeReturn notePosition(GstPad *, GstPadProbeInfo *info, gpointer data);

// Plays `pipeline` to its end on this (worker) thread: Ok at its end of stream, else its
// error, `cancel`, `position` not moving for kStallNs, or what `poll` (every turn, at least
// every kPollNs) ends it with. Each turn `work` does a share of the pipeline's work on this
// thread, waiting up to kPollNs for it; false when it had none (the bus is waited on then).
// Leaves it stopped.
Result playToEnd(GstElement *pipeline, const VideoCompressor::CancelFlag &cancel, const std::atomic<qint64> &position,
                 const std::function<std::optional<Result>()> &poll, const std::function<bool()> &work = {});

// The second run: the parts (`audioPart` empty when there is no sound) put into the MP4 at
// `target`, the index first (so that the copy plays while it downloads).
Result muxParts(const QByteArray &videoPart, const QByteArray &audioPart, const QString &target,
                const VideoCompressor::CancelFlag &cancel);

} // namespace videosteps
