// The GStreamer side of the video compressor (platform/video_compressor.h), in the media module.
// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include <gst/gst.h>

#include "platform/gst_init.h"
#include "platform/media_module.h"
#include "platform/video_compressor.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <utility>
#include <optional>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// No new picture for this long: the pipeline is stuck, not slow.
constexpr qint64 kStallNs = 60 * GST_SECOND;
constexpr qint64 kPollNs = 100 * GST_MSECOND;
constexpr int kNiceness = 10;
// Pictures x264 looks ahead over to share out the bits (its preset's 40, with a thread and
// pictures of its own, held some 100 MB at 720p for a gain too small to see at this rate).
constexpr int kLookahead = 10;

// The threads a compression may hold: the demuxer's, one per stream behind it and one behind
// each queue (decoding apart from scaling and encoding: without the queues a clip took three
// and a half times ffmpeg's time), the muxer's, the worker that waits, two for FFmpeg's
// decoder and the encoder's: one per core, at the job's lowered priority.
// Left to themselves x264 starts one and a half threads per core and FFmpeg's decoder one
// per core: 44 threads and half a gigabyte of pictures in flight for a 1080p clip.
struct ThreadBudget
{
    int encoder = 1;
    int decoder = 2; // FFmpeg's decoder: two threads keep 1080p ahead of the encoder
};

ThreadBudget threadBudget()
{
    return {std::max(1, QThread::idealThreadCount()), 2};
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
        for (const char *needed : {"filesrc", "decodebin", "queue", "videoconvert", "videoflip", "videoscale", "capsfilter",
                                   "h264parse", "mp4mux", "filesink", "fakesink"})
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

// The encoder keeps every core busy for as long as it runs: the pipeline's threads give way
// to the window's. They are threads of its own (the shared ones GStreamer would take would
// keep the lower priority for whatever used them next, a call's sound included); those they
// start (x264's, the decoder's) inherit the priority.
struct NicePool
{
    GstTaskPool parent;
};
struct NicePoolClass
{
    GstTaskPoolClass parent_class;
};

G_DEFINE_TYPE(NicePool, nice_pool, GST_TYPE_TASK_POOL)

struct TaskStart
{
    GstTaskPoolFunction func;
    gpointer data;
};

gpointer runNiceTask(gpointer start)
{
    const TaskStart s = *static_cast<TaskStart *>(start);
    delete static_cast<TaskStart *>(start);
#ifdef Q_OS_LINUX
    setpriority(PRIO_PROCESS, id_t(::gettid()), kNiceness);
#endif
    s.func(s.data);
    return nullptr;
}

gpointer nicePoolPush(GstTaskPool *, GstTaskPoolFunction func, gpointer data, GError **error)
{
    auto *start = new TaskStart{func, data};
    GThread *thread = g_thread_try_new("video-compress", runNiceTask, start, error);
    if (!thread)
        delete start;
    return thread;
}

void nicePoolJoin(GstTaskPool *, gpointer id)
{
    if (id)
        g_thread_join(static_cast<GThread *>(id));
}

void nicePoolPrepare(GstTaskPool *, GError **) {}
void nicePoolCleanup(GstTaskPool *) {}

void nice_pool_class_init(NicePoolClass *klass)
{
    GstTaskPoolClass *pool = GST_TASK_POOL_CLASS(klass);
    pool->prepare = nicePoolPrepare;
    pool->cleanup = nicePoolCleanup;
    pool->push = nicePoolPush;
    pool->join = nicePoolJoin;
}

void nice_pool_init(NicePool *) {}

// Puts each new streaming thread of the pipeline in `pool` as it is made.
GstBusSyncReply onSyncMessage(GstBus *, GstMessage *message, gpointer pool)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
        GstStreamStatusType type;
        GstElement *owner = nullptr;
        gst_message_parse_stream_status(message, &type, &owner);
        const GValue *value = gst_message_get_stream_status_object(message);
        if (type == GST_STREAM_STATUS_TYPE_CREATE && value && G_VALUE_HOLDS_OBJECT(value))
            if (GstTask *task = GST_TASK(g_value_get_object(value)))
                gst_task_set_pool(task, static_cast<GstTaskPool *>(pool));
    }
    return GST_BUS_PASS;
}

// What the decoder's pad callbacks (on GStreamer's streaming threads) and the waiting
// worker share.
struct Job
{
    GstElement *pipeline = nullptr;
    GstElement *mux = nullptr;
    VideoCompressor::Settings settings;
    Encoders encoders;
    std::mutex mutex;
    bool video = false;
    bool audio = false;
    int longSide = 0; // of the source's pictures, once known
    QString error;
    GstPad *clockPad = nullptr; // the decoder's picture pad: how far the work got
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

GstElement *capsFilter(const QString &caps)
{
    GstElement *filter = make("capsfilter");
    GstCaps *c = gst_caps_from_string(caps.toUtf8().constData());
    g_object_set(filter, "caps", c, nullptr);
    gst_caps_unref(c);
    return filter;
}

GstPadProbeReturn notePosition(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        static_cast<Job *>(data)->position.store(qint64(GST_BUFFER_PTS(buffer)));
    return GST_PAD_PROBE_OK;
}

// Adds `chain` to the pipeline behind the decoder's `pad`, its end on `muxPad` (a pad of
// the muxer, whose reference it takes) or nowhere (a stream that is not kept).
bool attach(Job *job, GstPad *pad, const std::vector<GstElement *> &chain, GstPad *muxPad)
{
    const auto release = [muxPad] {
        if (muxPad)
            gst_object_unref(muxPad);
    };
    for (GstElement *e : chain) {
        if (!e) {
            release();
            return false; // the ones made are not in the bin yet
        }
    }
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(job->pipeline), e);
    for (size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1], chain[i])) {
            release();
            return false;
        }
    }
    if (muxPad) {
        GstPad *src = gst_element_get_static_pad(chain.back(), "src");
        const bool linked = src && gst_pad_link(src, muxPad) == GST_PAD_LINK_OK;
        if (src)
            gst_object_unref(src);
        release();
        if (!linked)
            return false;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
    GstPad *head = gst_element_get_static_pad(chain.front(), "sink");
    const bool linked = gst_pad_link(pad, head) == GST_PAD_LINK_OK;
    gst_object_unref(head);
    return linked;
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
        // The look-ahead in the encoding threads: no thread and no pictures of its own.
        g_object_set(encoder, "threads", guint(threadBudget().encoder), "rc-lookahead", gint(kLookahead),
                     "sync-lookahead", gint(0), nullptr);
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

// The decoders decodebin makes: FFmpeg's within the budget.
void onElementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_") && hasProperty(element, "max-threads"))
        g_object_set(element, "max-threads", gint(threadBudget().decoder), nullptr);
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

// The video branch waits for the first picture: by then the stream's tags have come, and
// with them the turn the copy must be made upright with.
struct PendingVideo
{
    Job *job = nullptr;
    GstPad *muxPad = nullptr;
    QSize shown; // as stored, square pixels
    ~PendingVideo()
    {
        if (muxPad)
            gst_object_unref(muxPad);
    }
};

GstPadProbeReturn buildVideoBranch(GstPad *pad, GstPadProbeInfo *, gpointer data)
{
    auto *p = static_cast<PendingVideo *>(data);
    Job *job = p->job;
    const QSize upright = quarterTurn(pad) ? p->shown.transposed() : p->shown;
    const QSize out = VideoCompressor::scaledSize(upright, job->settings.maxLongSide);
    GstElement *encoder = make(job->encoders.video);
    if (encoder)
        setBitrate(encoder, job->encoders.video, job->settings.videoKbps);
    GstElement *flip = make("videoflip");
    if (flip)
        gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    bool ok = false;
    {
        std::lock_guard lock(job->mutex);
        ok = !out.isEmpty()
             && attach(job, pad,
                       {make("queue"), make("videoconvert"), flip, make("videoscale"),
                        capsFilter(QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,pixel-aspect-ratio=1/1")
                                       .arg(out.width())
                                       .arg(out.height())),
                        encoder, make("h264parse")},
                       std::exchange(p->muxPad, nullptr));
    }
    if (!ok)
        job->fail(QStringLiteral("无法处理视频流"));
    return GST_PAD_PROBE_REMOVE;
}

void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *job = static_cast<Job *>(data);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    const QByteArray kind = s ? QByteArray(gst_structure_get_name(s)) : QByteArray();
    std::unique_lock lock(job->mutex);
    bool ok = true;
    QString why;
    if (kind == "video/x-raw" && !job->video) {
        job->video = true;
        int w = 0, h = 0, parN = 1, parD = 1;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD);
        // Square pixels out: the shown width of the source decides the shape.
        const int shownW = parN > 0 && parD > 0 ? int(qint64(w) * parN / parD) : w;
        // The muxer's pad now: it takes no new stream once data flows.
        GstPad *muxPad = gst_element_request_pad_simple(job->mux, "video_%u");
        ok = muxPad && shownW > 0 && h > 0;
        job->longSide = std::max(shownW, h);
        if (ok) {
            auto *pending = new PendingVideo{job, muxPad, QSize(shownW, h)};
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, buildVideoBranch, pending,
                              [](gpointer d) { delete static_cast<PendingVideo *>(d); });
            // Its first picture shows how far the work is.
            job->clockPad = GST_PAD(gst_object_ref(pad));
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, notePosition, job, nullptr);
        } else if (muxPad) {
            gst_object_unref(muxPad);
        }
    } else if (kind == "audio/x-raw" && !job->audio && job->encoders.audio) {
        job->audio = true;
        GstElement *encoder = make(job->encoders.audio);
        if (encoder)
            setBitrate(encoder, job->encoders.audio, job->settings.audioKbps);
        ok = attach(job, pad,
                    {make("queue"), make("audioconvert"), make("audioresample"),
                     capsFilter(QStringLiteral("audio/x-raw,channels=[1,2],rate=[8000,48000]")), encoder,
                     make("aacparse")},
                    gst_element_request_pad_simple(job->mux, "audio_%u"));
    } else if (kind == "audio/x-raw" && !job->audio) {
        why = QStringLiteral("没有 AAC 编码器"); // sound the copy could not keep: the original goes
    } else {
        // A second picture or sound stream, subtitles, data: not kept.
        GstElement *sink = make("fakesink");
        if (sink) {
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            ok = attach(job, pad, {sink}, nullptr);
        }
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

// The whole compression on the worker thread. `report` takes 0..1.
VideoCompressor::Result runJob(const QString &source, const QString &target, VideoCompressor::Settings settings,
                               const VideoCompressor::CancelFlag &cancel, const std::function<void(double)> &report)
{
    using Status = VideoCompressor::Status;
    const std::optional<Encoders> &found = encoders();
    if (!found)
        return {Status::Unavailable, QStringLiteral("没有 H.264 编码器或 MP4 封装")};
    Job job;
    job.settings = settings;
    job.encoders = *found;
    job.pipeline = gst_pipeline_new(nullptr);
    GstElement *src = make("filesrc");
    GstElement *decoder = make("decodebin");
    job.mux = make("mp4mux");
    GstElement *sink = make("filesink");
    if (!job.pipeline || !src || !decoder || !job.mux || !sink) {
        for (GstElement *e : {job.pipeline, src, decoder, job.mux, sink})
            if (e)
                gst_object_unref(e);
        return {Status::Unavailable, QStringLiteral("GStreamer 元件缺失")};
    }
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const QByteArray moovTemp = QFile::encodeName(target + QStringLiteral(".moov"));
    g_object_set(src, "location", from.constData(), nullptr);
    // The index first, so that the copy plays while it downloads.
    g_object_set(job.mux, "faststart", TRUE, "faststart-file", moovTemp.constData(), nullptr);
    g_object_set(sink, "location", to.constData(), nullptr);
    gst_bin_add_many(GST_BIN(job.pipeline), src, decoder, job.mux, sink, nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(onPadAdded), &job);
    g_signal_connect(job.pipeline, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);

    VideoCompressor::Result result{Status::Failed, {}};
    GstBus *bus = gst_element_get_bus(job.pipeline);
    GstTaskPool *pool = GST_TASK_POOL(g_object_new(nice_pool_get_type(), nullptr));
    gst_bus_set_sync_handler(bus, onSyncMessage, pool, nullptr);
    if (!gst_element_link(src, decoder) || !gst_element_link(job.mux, sink)) {
        result.error = QStringLiteral("无法连接元件");
    } else if (gst_element_set_state(job.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        result.error = QStringLiteral("无法开始");
        if (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            result.error = errorOf(m);
            gst_message_unref(m);
        }
    } else {
        gint64 duration = -1;
        bool checkedRate = false;
        const qint64 sourceBytes = QFileInfo(source).size();
        qint64 lastPosition = -1;
        GstClockTime lastMove = gst_util_get_timestamp();
        for (;;) {
            GstMessage *m = gst_bus_timed_pop_filtered(bus, kPollNs, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
            if (m) {
                if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
                    result.status = Status::Ok;
                    if (report)
                        report(1.0);
                } else {
                    result.error = errorOf(m);
                }
                gst_message_unref(m);
                break;
            }
            if (cancel.isCancelled()) {
                result.status = Status::Cancelled;
                break;
            }
            GstPad *clockPad = nullptr;
            {
                // Never into GStreamer while holding the lock: the pad callbacks take it
                // under the decoder's own locks.
                std::lock_guard lock(job.mutex);
                if (!job.error.isEmpty()) {
                    result.error = job.error;
                    break;
                }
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
                const double seconds = double(duration) / GST_SECOND;
                const double rate = double(sourceBytes) * 8 / seconds;
                if (job.longSide > 0 && job.longSide <= settings.maxLongSide
                    && rate <= (settings.videoKbps + settings.audioKbps) * 1000.0) {
                    result.status = Status::NotSmaller;
                    result.error = QStringLiteral("原文件已足够小 (%1 kbit/s)").arg(qint64(rate / 1000));
                    break;
                }
            }
            const qint64 position = job.position.load();
            const GstClockTime now = gst_util_get_timestamp();
            if (position != lastPosition) {
                lastPosition = position;
                lastMove = now;
                if (report && duration > 0 && position >= 0)
                    report(std::clamp(double(position) / double(duration), 0.0, 1.0));
            } else if (qint64(now - lastMove) > kStallNs) {
                result.error = QStringLiteral("转码停滞");
                break;
            }
        }
    }
    gst_element_set_state(job.pipeline, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(pool);
    if (job.clockPad)
        gst_object_unref(job.clockPad);
    gst_object_unref(bus);
    gst_object_unref(job.pipeline);
    QFile::remove(target + QStringLiteral(".moov"));
    if (result.ok() && (!job.video || QFileInfo(target).size() <= 0)) {
        result.status = Status::Failed;
        result.error = job.video ? QStringLiteral("没有写出文件") : QStringLiteral("没有视频流");
    }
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
