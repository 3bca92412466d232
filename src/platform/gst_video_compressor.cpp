// The GStreamer side of the video compressor (platform/video_compressor.h), in the media module.
// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include <gst/gst.h>

#include "platform/gst_init.h"
#include "platform/gst_nice_pool.h"
#include "platform/media_module.h"
#include "platform/video_compressor.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Result = VideoCompressor::Result;
using Status = VideoCompressor::Status;

// No new picture for this long: the pipeline is stuck, not slow.
constexpr qint64 kStallNs = 60 * GST_SECOND;
constexpr qint64 kPollNs = 100 * GST_MSECOND;
// Pictures x264 looks ahead over to share out the bits. Each one waiting costs some 4 MB at
// 720p (x264's copy with its quarter-size planes, and the encoder element holds the input
// until its picture is out); 3 instead of the preset's 40 keeps the copy's quality (5 was
// within 0.001 SSIM of 10 on a noisy 1080p clip) for about 150 MB less; fewer saves nothing.
constexpr int kLookahead = 3;

// A compression holds at most one thread per core. It runs twice: first the demuxer's thread
// carries every picture and sound through decoding, scaling and into the encoders, and each
// stream into a file of its own (a queue would be a thread, and a muxer fed by one thread
// needs one: the sound would wait in it for the encoder's late pictures); then the two files
// are put into the MP4 in a fraction of a second. The first run holds the worker that waits,
// the demuxer's thread, FFmpeg's decoding threads, x264's look-ahead thread and its encoding
// threads; the second four. Left to themselves x264 starts one and a half threads per core and FFmpeg's decoder
// one per core: 44 threads and half a gigabyte of pictures in flight for a 1080p clip.
struct ThreadBudget
{
    int decoder = 1; // FFmpeg's threads; 1 decodes on the demuxer's thread
    bool lookahead = false; // x264's look-ahead on a thread of its own, else on the demuxer's
    int encoder = 1; // x264's threads; 1 encodes on the demuxer's thread
};

ThreadBudget threadBudget()
{
    // The cores beyond the worker and the demuxer's thread. A 1080p picture takes about a
    // third of the time to decode that its 720p copy takes to encode, the look-ahead a sixth:
    // on 8 cores two decoding threads, the look-ahead's and three encoding ones.
    const int spare = std::max(0, QThread::idealThreadCount() - 2);
    ThreadBudget b;
    b.decoder = spare >= 4 ? std::max(2, spare / 3) : 1;
    b.lookahead = spare >= 6;
    b.encoder = std::max(1, spare - (b.decoder > 1 ? b.decoder : 0) - (b.lookahead ? 1 : 0));
    return b;
}

bool hasElement(const char *name)
{
    GstElementFactory *factory = gst_element_factory_find(name);
    if (factory)
        gst_object_unref(factory);
    return factory != nullptr;
}

// The encoders found: x264 where Debian's "ugly" plugins are installed, else OpenH264;
// FFmpeg's AAC encoder, else VisualOn's or FDK's.
struct Encoders
{
    const char *video = nullptr;
    const char *audio = nullptr; // may be missing: a silent video still compresses
};

const std::optional<Encoders> &encoders()
{
    static std::once_flag once;
    static std::optional<Encoders> found;
    std::call_once(once, [] {
        if (!gstinit::ready())
            return;
        for (const char *needed : {"filesrc", "parsebin", "videoconvert", "videoflip", "videoscale", "capsfilter",
                                   "h264parse", "gdppay", "gdpdepay", "mp4mux", "filesink", "fakesink"})
            if (!hasElement(needed))
                return;
        Encoders e;
        for (const char *name : {"x264enc", "openh264enc"})
            if (!e.video && hasElement(name))
                e.video = name;
        if (hasElement("audioconvert") && hasElement("audioresample") && hasElement("aacparse"))
            for (const char *name : {"avenc_aac", "voaacenc", "fdkaacenc"})
                if (!e.audio && hasElement(name))
                    e.audio = name;
        if (e.video)
            found = e;
    });
    return found;
}

// What the first run's pad callbacks (on its streaming thread) and the waiting worker share.
struct Job
{
    GstElement *pipeline = nullptr;
    VideoCompressor::Settings settings;
    Encoders encoders;
    QByteArray videoPart; // the encoded pictures, then the sound, between the two runs
    QByteArray audioPart;
    std::mutex mutex;
    bool video = false;
    bool audio = false;
    int longSide = 0; // of the source's pictures, once known
    QString error;
    GstPad *clockPad = nullptr; // the decoded pictures' pad: how far the work got
    std::atomic<qint64> position{-1};

    void fail(const QString &why)
    {
        std::lock_guard lock(mutex);
        if (error.isEmpty())
            error = why;
    }
};

GstElement *make(const char *factory)
{
    return gst_element_factory_make(factory, nullptr);
}

// Whether every one of `made` was made; if not, drops those that were (none is in a bin yet).
template<typename Elements>
bool allMade(const Elements &made)
{
    if (std::all_of(std::begin(made), std::end(made), [](GstElement *e) { return e != nullptr; }))
        return true;
    for (GstElement *e : made)
        if (e)
            gst_object_unref(e);
    return false;
}

bool allMade(std::initializer_list<GstElement *> made)
{
    return allMade<std::initializer_list<GstElement *>>(made);
}

GstElement *capsFilter(const QString &caps)
{
    GstElement *filter = make("capsfilter");
    GstCaps *c = gst_caps_from_string(caps.toUtf8().constData());
    g_object_set(filter, "caps", c, nullptr);
    gst_caps_unref(c);
    return filter;
}

// What of a stream goes into its part: the start (without the stream object, which GDP cannot
// carry), caps, segment, tags, gaps and the end; the rest (the stream collection) is the
// first run's own.
GstPadProbeReturn keepForPart(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START: {
        const gchar *id = nullptr;
        gst_event_parse_stream_start(event, &id);
        GstEvent *plain = gst_event_new_stream_start(id);
        if (guint group = 0; gst_event_parse_group_id(event, &group))
            gst_event_set_group_id(plain, group);
        GstStreamFlags flags = GST_STREAM_FLAG_NONE;
        gst_event_parse_stream_flags(event, &flags);
        gst_event_set_stream_flags(plain, flags);
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = plain;
        return GST_PAD_PROBE_OK;
    }
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_TAG:
    case GST_EVENT_GAP:
    case GST_EVENT_EOS:
        return GST_PAD_PROBE_OK;
    default:
        return GST_PAD_PROBE_DROP;
    }
}

// A file the first run writes a stream to: each buffer with its times, flags and caps.
std::vector<GstElement *> toPart(const QByteArray &path)
{
    GstElement *pay = make("gdppay");
    if (pay) {
        GstPad *in = gst_element_get_static_pad(pay, "sink");
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, keepForPart, nullptr, nullptr);
        gst_object_unref(in);
    }
    GstElement *sink = make("filesink");
    if (sink)
        g_object_set(sink, "location", path.constData(), "sync", FALSE, "async", FALSE, nullptr);
    return {pay, sink};
}

GstPadProbeReturn notePosition(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        static_cast<std::atomic<qint64> *>(data)->store(qint64(GST_BUFFER_PTS(buffer)));
    return GST_PAD_PROBE_OK;
}

// Adds `chain` to `bin` behind `pad`, linked in order; its last element's source pad stays
// free when it has one.
bool attach(GstElement *bin, GstPad *pad, const std::vector<GstElement *> &chain)
{
    if (!allMade(chain))
        return false;
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(bin), e);
    for (size_t i = 1; i < chain.size(); ++i)
        if (!gst_element_link(chain[i - 1], chain[i]))
            return false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
    GstPad *head = gst_element_get_static_pad(chain.front(), "sink");
    const bool linked = gst_pad_link(pad, head) == GST_PAD_LINK_OK;
    gst_object_unref(head);
    return linked;
}

std::vector<GstElement *> operator+(std::vector<GstElement *> a, const std::vector<GstElement *> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool hasProperty(GstElement *element, const char *name)
{
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

void setBitrate(GstElement *encoder, const char *name, int kbps)
{
    // x264enc counts kbit/s, the others bit/s.
    if (qstrcmp(name, "x264enc") == 0) {
        g_object_set(encoder, "bitrate", guint(kbps), nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "medium");
        // One picture waits for the look-ahead's thread (x264's own choice, threads + B-frames,
        // holds more and gains nothing once it keeps up); none without it.
        const ThreadBudget budget = threadBudget();
        g_object_set(encoder, "threads", guint(budget.encoder), "rc-lookahead", gint(kLookahead), "sync-lookahead",
                     gint(budget.lookahead ? 1 : 0), nullptr);
    } else if (qstrcmp(name, "openh264enc") == 0) {
        g_object_set(encoder, "bitrate", guint(kbps * 1000), nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "rate-control", "bitrate");
        gst_util_set_object_arg(G_OBJECT(encoder), "complexity", "medium");
        if (hasProperty(encoder, "multi-thread"))
            g_object_set(encoder, "multi-thread", guint(threadBudget().encoder), nullptr);
    } else {
        g_object_set(encoder, "bitrate", gint(kbps * 1000), nullptr);
    }
}

// The decoder decodebin would choose for `caps` (the highest rank that takes them), FFmpeg's
// within the budget; null when there is none.
GstElement *decoderFor(GstCaps *caps)
{
    GList *all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GList *fit = g_list_sort(gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE),
                             gst_plugin_feature_rank_compare_func);
    GstElement *decoder = nullptr;
    for (GList *f = fit; f && !decoder; f = f->next)
        decoder = gst_element_factory_create(GST_ELEMENT_FACTORY(f->data), nullptr);
    gst_plugin_feature_list_free(fit);
    gst_plugin_feature_list_free(all);
    if (decoder && g_str_has_prefix(GST_OBJECT_NAME(gst_element_get_factory(decoder)), "avdec_")
        && hasProperty(decoder, "max-threads"))
        g_object_set(decoder, "max-threads", gint(threadBudget().decoder), nullptr);
    // Decoding into its own frames: a picture FFmpeg decodes into one of ours it still holds as
    // a reference, and the decoder then copies it whole into fresh memory to stamp its time
    // (a 3 MB allocation and its page faults for every 1080p picture, which doubled the
    // demuxer thread's work); one copy into pooled memory instead.
    if (decoder && hasProperty(decoder, "direct-rendering"))
        g_object_set(decoder, "direct-rendering", FALSE, nullptr);
    return decoder;
}

// A phone's portrait video is often stored sideways with a tag that turns it upright:
// whether the pad's stream carries a quarter turn.
bool quarterTurn(GstPad *pad)
{
    bool turned = false;
    for (guint i = 0;; ++i) {
        GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_TAG, i);
        if (!event)
            break;
        GstTagList *tags = nullptr;
        gst_event_parse_tag(event, &tags);
        gchar *orientation = nullptr;
        if (tags && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation)) {
            const QByteArray o(orientation);
            turned = o.endsWith("-90") || o.endsWith("-270");
            g_free(orientation);
        }
        gst_event_unref(event);
    }
    return turned;
}

// The video branch waits for the first decoded picture: by then its size is known, and the
// stream's tags have come with the turn the copy must be made upright with.
GstPadProbeReturn buildVideoBranch(GstPad *pad, GstPadProbeInfo *, gpointer data)
{
    auto *job = static_cast<Job *>(data);
    int w = 0, h = 0, parN = 1, parD = 1;
    if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
        if (const GstStructure *s = gst_caps_get_structure(caps, 0)) {
            gst_structure_get_int(s, "width", &w);
            gst_structure_get_int(s, "height", &h);
            gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD);
        }
        gst_caps_unref(caps);
    }
    // Square pixels out: the shown width of the source decides the shape.
    const QSize shown(parN > 0 && parD > 0 ? int(qint64(w) * parN / parD) : w, h);
    const QSize out = VideoCompressor::scaledSize(quarterTurn(pad) ? shown.transposed() : shown, job->settings.maxLongSide);
    GstElement *encoder = make(job->encoders.video);
    if (encoder)
        setBitrate(encoder, job->encoders.video, job->settings.videoKbps);
    GstElement *flip = make("videoflip");
    if (flip)
        gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    bool ok = false;
    {
        std::lock_guard lock(job->mutex);
        job->longSide = std::max(shown.width(), shown.height());
        ok = !out.isEmpty()
             && attach(job->pipeline, pad,
                       std::vector<GstElement *>{flip, make("videoscale"),
                                                 capsFilter(QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,"
                                                                           "pixel-aspect-ratio=1/1")
                                                                .arg(out.width())
                                                                .arg(out.height())),
                                                 encoder, make("h264parse")}
                           + toPart(job->videoPart));
        if (ok)
            job->clockPad = GST_PAD(gst_object_ref(pad));
    }
    if (!ok)
        job->fail(QStringLiteral("无法处理视频流"));
    return GST_PAD_PROBE_REMOVE;
}

// A stream parsebin found, as it comes out of the container (or raw).
void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *job = static_cast<Job *>(data);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = gst_caps_is_empty(caps) ? nullptr : gst_caps_get_structure(caps, 0);
    const QByteArray kind = s ? QByteArray(gst_structure_get_name(s)) : QByteArray();
    const bool raw = kind.endsWith("/x-raw");
    const bool pictures = kind.startsWith("video/") || kind.startsWith("image/");
    const bool sound = kind.startsWith("audio/");
    std::unique_lock lock(job->mutex);
    bool ok = true;
    QString why;
    if ((pictures && !job->video) || (sound && !job->audio && job->encoders.audio)) {
        (pictures ? job->video : job->audio) = true;
        GstElement *decoder = raw ? nullptr : decoderFor(caps);
        if (!raw && !decoder) {
            why = QStringLiteral("没有 %1 解码器").arg(QString::fromLatin1(kind));
        } else if (pictures) {
            // The rest of the branch once the pictures' size and turn are known.
            GstElement *convert = make("videoconvert");
            std::vector<GstElement *> chain{convert};
            if (decoder)
                chain.insert(chain.begin(), decoder);
            ok = attach(job->pipeline, pad, chain);
            GstPad *decoded = gst_element_get_static_pad(convert, "src");
            gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, buildVideoBranch, job, nullptr);
            gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, notePosition, &job->position, nullptr);
            gst_object_unref(decoded);
        } else {
            GstElement *encoder = make(job->encoders.audio);
            if (encoder)
                setBitrate(encoder, job->encoders.audio, job->settings.audioKbps);
            std::vector<GstElement *> chain;
            if (decoder)
                chain.push_back(decoder);
            ok = attach(job->pipeline, pad,
                        chain
                            + std::vector<GstElement *>{make("audioconvert"), make("audioresample"),
                                                        capsFilter(QStringLiteral("audio/x-raw,channels=[1,2],rate=[8000,48000]")),
                                                        encoder, make("aacparse")}
                            + toPart(job->audioPart));
        }
    } else if (sound && !job->audio) {
        why = QStringLiteral("没有 AAC 编码器"); // sound the copy could not keep: the original goes
    } else {
        // A second picture or sound stream, subtitles, data: not kept.
        GstElement *sink = make("fakesink");
        if (sink)
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        ok = attach(job->pipeline, pad, {sink});
    }
    gst_caps_unref(caps);
    lock.unlock();
    if (!ok)
        why = QStringLiteral("无法处理 %1 流").arg(QString::fromLatin1(kind));
    if (!why.isEmpty())
        job->fail(why);
}

QString errorOf(GstMessage *message)
{
    GError *err = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &err, &debug);
    const QString text = err ? QString::fromUtf8(err->message) : QStringLiteral("未知错误");
    if (err)
        g_error_free(err);
    g_free(debug);
    return text;
}

// Plays `pipeline` to its end on this (worker) thread: Ok at its end of stream, else its
// error, `cancel`, `position` not moving for kStallNs, or what `poll` (every kPollNs) ends it
// with. Leaves it stopped.
Result playToEnd(GstElement *pipeline, const VideoCompressor::CancelFlag &cancel, const std::atomic<qint64> &position,
                 const std::function<std::optional<Result>()> &poll)
{
    Result result{Status::Failed, {}};
    GstBus *bus = gst_element_get_bus(pipeline);
    GstTaskPool *pool = gstnice::newPool();
    gstnice::useForStreaming(bus, pool);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        result.error = QStringLiteral("无法开始");
        if (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            result.error = errorOf(m);
            gst_message_unref(m);
        }
    } else {
        qint64 lastPosition = -1;
        GstClockTime lastMove = gst_util_get_timestamp();
        for (;;) {
            GstMessage *m = gst_bus_timed_pop_filtered(bus, kPollNs, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
            if (m) {
                if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS)
                    result.status = Status::Ok;
                else
                    result.error = errorOf(m);
                gst_message_unref(m);
                break;
            }
            if (cancel.isCancelled()) {
                result.status = Status::Cancelled;
                break;
            }
            if (std::optional<Result> end = poll()) {
                result = *end;
                break;
            }
            const GstClockTime now = gst_util_get_timestamp();
            if (const qint64 at = position.load(); at != lastPosition) {
                lastPosition = at;
                lastMove = now;
            } else if (qint64(now - lastMove) > kStallNs) {
                result.error = QStringLiteral("转码停滞");
                break;
            }
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(pool);
    gst_object_unref(bus);
    return result;
}

// Answers the scheduling query for a file source: push mode only, seekable (a demuxer whose
// index is at the file's end seeks to it).
GstPadProbeReturn pushOnly(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_SCHEDULING)
        return GST_PAD_PROBE_OK;
    gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
    gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
    return GST_PAD_PROBE_HANDLED;
}

// The first run: the source decoded, scaled and encoded into `job`'s parts.
Result encodeParts(Job &job, const QString &source, const VideoCompressor::CancelFlag &cancel,
                   const std::function<void(double)> &report)
{
    GstElement *src = make("filesrc");
    GstElement *parser = make("parsebin");
    if (!allMade({src, parser}))
        return {Status::Unavailable, QStringLiteral("GStreamer 元件缺失")};
    const QByteArray from = QFile::encodeName(source);
    g_object_set(src, "location", from.constData(), nullptr);
    // Read in push mode: the file's thread carries the data through to the parts, and no
    // type finder's thread waits beside it for the whole run (in pull mode it does).
    GstPad *out = gst_element_get_static_pad(src, "src");
    gst_pad_add_probe(out, GstPadProbeType(GST_PAD_PROBE_TYPE_QUERY_UPSTREAM | GST_PAD_PROBE_TYPE_PUSH), pushOnly, nullptr, nullptr);
    gst_object_unref(out);
    gst_bin_add_many(GST_BIN(job.pipeline), src, parser, nullptr);
    g_signal_connect(parser, "pad-added", G_CALLBACK(onPadAdded), &job);
    if (!gst_element_link(src, parser))
        return {Status::Failed, QStringLiteral("无法连接元件")};

    gint64 duration = -1;
    bool checkedRate = false;
    const qint64 sourceBytes = QFileInfo(source).size();
    const VideoCompressor::Settings &settings = job.settings;
    Result result = playToEnd(job.pipeline, cancel, job.position, [&]() -> std::optional<Result> {
        GstPad *clockPad = nullptr;
        {
            // Never into GStreamer while holding the lock: the pad callbacks take it
            // under the decoder's own locks.
            std::lock_guard lock(job.mutex);
            if (!job.error.isEmpty())
                return Result{Status::Failed, job.error};
            if (duration <= 0 && job.clockPad)
                clockPad = GST_PAD(gst_object_ref(job.clockPad));
        }
        if (clockPad) {
            gst_pad_query_duration(clockPad, GST_FORMAT_TIME, &duration);
            gst_object_unref(clockPad);
        }
        // A source no larger and at no higher a rate than the copy would be (a clip the
        // camera already recorded small) is not worth the work: the copy would be no smaller.
        if (!checkedRate && duration > 0) {
            checkedRate = true;
            std::lock_guard lock(job.mutex);
            const double rate = double(sourceBytes) * 8 / (double(duration) / GST_SECOND);
            if (job.longSide > 0 && job.longSide <= settings.maxLongSide
                && rate <= (settings.videoKbps + settings.audioKbps) * 1000.0)
                return Result{Status::NotSmaller, QStringLiteral("原文件已足够小 (%1 kbit/s)").arg(qint64(rate / 1000))};
        }
        // The muxing after takes a fraction of a second: the encoding is all but the whole.
        if (const qint64 at = job.position.load(); report && duration > 0 && at >= 0)
            report(std::clamp(double(at) / double(duration), 0.0, 0.99));
        return std::nullopt;
    });
    if (job.clockPad)
        gst_object_unref(job.clockPad);
    job.clockPad = nullptr;
    if (result.ok() && !job.video)
        return {Status::Failed, QStringLiteral("没有视频流")};
    return result;
}

// The second run: the parts put into the MP4, the index first (so that the copy plays while it
// downloads).
Result muxParts(const Job &job, const QString &target, const VideoCompressor::CancelFlag &cancel)
{
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *mux = make("mp4mux");
    GstElement *sink = make("filesink");
    if (!allMade({pipeline, mux, sink}))
        return {Status::Unavailable, QStringLiteral("GStreamer 元件缺失")};
    const QByteArray to = QFile::encodeName(target);
    const QByteArray moovTemp = QFile::encodeName(target + QStringLiteral(".moov"));
    g_object_set(mux, "faststart", TRUE, "faststart-file", moovTemp.constData(), nullptr);
    g_object_set(sink, "location", to.constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), mux, sink, nullptr);
    bool ok = gst_element_link(mux, sink);
    std::atomic<qint64> position{-1};
    const auto addPart = [&](const QByteArray &path, const char *muxPad) {
        GstElement *src = make("filesrc");
        GstElement *depay = make("gdpdepay");
        if (!allMade({src, depay}))
            return false;
        g_object_set(src, "location", path.constData(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), src, depay, nullptr);
        GstPad *out = gst_element_get_static_pad(depay, "src");
        GstPad *in = gst_element_request_pad_simple(mux, muxPad);
        const bool linked = gst_element_link(src, depay) && in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, notePosition, &position, nullptr);
        gst_object_unref(out);
        if (in)
            gst_object_unref(in);
        return linked;
    };
    ok = ok && addPart(job.videoPart, "video_%u") && (!job.audio || addPart(job.audioPart, "audio_%u"));
    const Result result = ok ? playToEnd(pipeline, cancel, position, [] { return std::optional<Result>(); })
                             : Result{Status::Failed, QStringLiteral("无法连接元件")};
    gst_object_unref(pipeline);
    return result;
}

// The whole compression on the worker thread. `report` takes 0..1.
Result runJob(const QString &source, const QString &target, VideoCompressor::Settings settings,
              const VideoCompressor::CancelFlag &cancel, const std::function<void(double)> &report)
{
    const std::optional<Encoders> &found = encoders();
    if (!found)
        return {Status::Unavailable, QStringLiteral("没有 H.264 编码器或 MP4 封装")};
    Job job;
    job.settings = settings;
    job.encoders = *found;
    job.videoPart = QFile::encodeName(target + QStringLiteral(".video"));
    job.audioPart = QFile::encodeName(target + QStringLiteral(".audio"));
    job.pipeline = gst_pipeline_new(nullptr);
    Result result = encodeParts(job, source, cancel, report);
    gst_object_unref(job.pipeline);
    if (result.ok())
        result = muxParts(job, target, cancel);
    for (const QString &side : {QStringLiteral(".moov"), QStringLiteral(".video"), QStringLiteral(".audio")})
        QFile::remove(target + side);
    if (result.ok() && QFileInfo(target).size() <= 0)
        result = {Status::Failed, QStringLiteral("没有写出文件")};
    if (result.ok() && report)
        report(1.0);
    return result;
}

QString encoderNames()
{
    const std::optional<Encoders> &e = encoders();
    if (!e)
        return {};
    return QString::fromLatin1(e->video) + (e->audio ? u'+' + QString::fromLatin1(e->audio) : QString());
}

const VideoCompressorBackend backend{
    [] { return encoders().has_value(); },
    encoderNames,
    runJob,
};
const mediamodule::Provider<VideoCompressorBackend> provider([] { return &backend; });

} // namespace
