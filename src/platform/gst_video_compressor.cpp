// The GStreamer side of the video compressor (platform/video_compressor.h), in the media module.
// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "platform/gst_init.h"
#include "platform/gst_nice_pool.h"
#include "platform/gst_video_steps.h"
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

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

using namespace videosteps;
using Status = VideoCompressor::Status;

// Pictures x264 looks ahead over to share out the bits. Each one waiting costs some 4 MB at
// 720p (x264's copy with its quarter-size planes, and the encoder element holds the input
// until its picture is out); 3 instead of the preset's 40 keeps the copy's quality (5 was
// within 0.001 SSIM of 10 on a noisy 1080p clip) for about 150 MB less; fewer saves nothing.
constexpr int kLookahead = 3;

// Scaled pictures the demuxer's thread may be ahead of the encoder's input by.
constexpr guint kPicturesAhead = 1;

// A compression runs twice. First the demuxer's thread carries every picture through
// decoding, turning and scaling, and the sound through its encoder into a file of its own; the
// worker that runs the compression takes the scaled pictures from it as they come and carries
// them through x264's look-ahead into the encoder, and on into a file of their own. Decoding and
// encoding so overlap (handed over on one thread they took turns, and the encoder stood idle
// half the time; a queue would be a thread of its own, and a muxer fed by one thread needs one:
// the sound would wait in it for the encoder's late pictures). Then the two files are put into
// the MP4 in a fraction of a second. The first run holds the worker, the demuxer's thread,
// FFmpeg's decoding threads and x264's encoding threads; the second four. Left to themselves
// x264 starts one and a half threads per core and FFmpeg's decoder one per core: 44 threads
// and half a gigabyte of pictures in flight for a 1080p clip.
struct ThreadBudget
{
    int decoder = 1; // FFmpeg's threads; 1 decodes on the demuxer's thread
    int encoder = 1; // x264's threads; 1 encodes on the worker
};

ThreadBudget threadBudget()
{
    // The encoding is most of the work, and the user waits for it: x264 gets the cores but
    // the two the worker and the demuxer's thread keep busy. Its threads each encode a
    // picture and wait on the rows of the one before, so they are seldom all busy: with the
    // cores shared out (four of eight), half of them stood idle and a compression took 1.9
    // times as long as the ffmpeg program's. Each encoding thread holds pictures of its own
    // in flight, some 11 MB at 720p (its input, its reconstruction with the half-pixel planes,
    // and the element's copy of the input): a thread per core (eight) held 236 MB, six 191 MB
    // with the time still within 1.3 times the ffmpeg program's. A 1080p picture takes about a
    // third of the time to decode that its 720p copy takes to encode: FFmpeg gets a third of
    // the cores beyond the worker and the demuxer's thread (on 8 cores two).
    const int cores = std::max(1, QThread::idealThreadCount());
    const int spare = std::max(0, cores - 2);
    ThreadBudget b;
    b.decoder = spare >= 4 ? std::max(2, spare / 3) : 1;
    b.encoder = cores > 4 ? cores - 2 : cores;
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
        for (const char *needed : {"filesrc", "parsebin", "appsink", "videoconvert", "videoflip", "videoscale",
                                   "capsfilter", "h264parse", "gdppay", "gdpdepay", "mp4mux", "filesink", "fakesink"})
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

// What the first run's pad callbacks (on its streaming thread) and the worker share.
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
    GstElement *pictures = nullptr; // the scaled pictures, for the worker
    std::atomic<qint64> position{-1};
    // The worker's own: the head of what encodes the pictures, and whether their end went in.
    GstPad *feed = nullptr;
    bool fedEnd = false;

    void fail(const QString &why)
    {
        std::lock_guard lock(mutex);
        if (error.isEmpty())
            error = why;
    }
};

// x264 asks for huge pages for its pictures' planes, and a huge page is resident whole: a
// 720p copy held some 12 MB more, for 4 % less CPU. None for the process while it encodes
// (nothing else here asks for them).
class NoHugePages
{
public:
#ifdef __linux__
    NoHugePages()
        : m_were(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 0)
    {
        if (m_were)
            prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    }
    ~NoHugePages()
    {
        if (m_were)
            prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
    }
    NoHugePages(const NoHugePages &) = delete;
    NoHugePages &operator=(const NoHugePages &) = delete;

private:
    bool m_were;
#endif
};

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
        // The look-ahead runs on the thread that hands the pictures in (the worker): a thread
        // of its own would take one from the encoding.
        g_object_set(encoder, "threads", guint(threadBudget().encoder), "rc-lookahead", gint(kLookahead),
                     "sync-lookahead", 0, nullptr);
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

// The picture branch waits for the first decoded picture: by then its size is known, and the
// stream's tags have come with the turn the copy must be made upright with. Turned and scaled
// here, then handed over to the worker (see `feedPictures`) at the copy's size.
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
    GstElement *flip = make("videoflip");
    if (flip)
        gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    GstElement *sink = make("appsink");
    if (sink)
        g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", kPicturesAhead, "enable-last-sample", FALSE,
                     nullptr);
    bool ok = false;
    {
        std::lock_guard lock(job->mutex);
        job->longSide = std::max(shown.width(), shown.height());
        ok = !out.isEmpty()
             && attach(job->pipeline, pad,
                       {flip, make("videoscale"),
                        capsFilter(QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,pixel-aspect-ratio=1/1")
                                       .arg(out.width())
                                       .arg(out.height())),
                        sink});
        if (ok)
            job->pictures = GST_ELEMENT(gst_object_ref(sink));
    }
    if (!ok)
        job->fail(QStringLiteral("无法处理视频流"));
    return GST_PAD_PROBE_REMOVE;
}

// The encoding's head, made on the worker and fed from a pad of its own with what the scaled
// stream started with.
bool startEncoding(Job &job, GstSample *first, GstPad *scaled)
{
    GstCaps *caps = gst_sample_get_caps(first);
    GstElement *encoder = make(job.encoders.video);
    if (encoder)
        setBitrate(encoder, job.encoders.video, job.settings.videoKbps);
    job.feed = GST_PAD(gst_object_ref_sink(gst_pad_new("pictures", GST_PAD_SRC)));
    if (!caps || !gst_pad_set_active(job.feed, TRUE)
        || !attach(job.pipeline, job.feed, std::vector<GstElement *>{encoder, make("h264parse")} + toPart(job.videoPart)))
        return false;
    gchar *id = gst_pad_create_stream_id(job.feed, job.pipeline, "pictures");
    bool ok = gst_pad_push_event(job.feed, gst_event_new_stream_start(id));
    g_free(id);
    ok = ok && gst_pad_push_event(job.feed, gst_event_new_caps(caps));
    if (const GstSegment *segment = gst_sample_get_segment(first))
        ok = ok && gst_pad_push_event(job.feed, gst_event_new_segment(segment));
    for (guint i = 0; ok; ++i) {
        GstEvent *tags = gst_pad_get_sticky_event(scaled, GST_EVENT_TAG, i);
        if (!tags)
            break;
        ok = gst_pad_push_event(job.feed, tags);
    }
    return ok;
}

// The worker's turn: hands the next scaled picture (waiting up to kPollNs for one), or their
// end, to the encoding. False when there is nothing to hand over yet or any more.
bool feedPictures(Job &job)
{
    if (job.fedEnd)
        return false;
    GstElement *pictures = nullptr;
    {
        std::lock_guard lock(job.mutex);
        if (job.pictures)
            pictures = GST_ELEMENT(gst_object_ref(job.pictures));
    }
    if (!pictures)
        return false;
    GstAppSink *sink = GST_APP_SINK(pictures);
    QString failed;
    if (GstSample *sample = gst_app_sink_try_pull_sample(sink, kPollNs)) {
        GstPad *scaled = gst_element_get_static_pad(pictures, "sink");
        GstBuffer *picture = gst_sample_get_buffer(sample);
        if (!job.feed && !startEncoding(job, sample, scaled))
            failed = QStringLiteral("无法处理视频流");
        else if (picture && gst_pad_push(job.feed, gst_buffer_ref(picture)) != GST_FLOW_OK)
            failed = QStringLiteral("视频编码失败");
        gst_object_unref(scaled);
        gst_sample_unref(sample);
    } else if (gst_app_sink_is_eos(sink)) {
        // The encoder gives out the pictures it still holds before this returns.
        if (job.feed)
            gst_pad_push_event(job.feed, gst_event_new_eos());
        job.fedEnd = true;
    }
    gst_object_unref(pictures);
    if (!failed.isEmpty()) {
        job.fail(failed);
        job.fedEnd = true;
    }
    return true;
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
    GstClockTime nextReport = 0;
    const qint64 sourceBytes = QFileInfo(source).size();
    const VideoCompressor::Settings &settings = job.settings;
    const auto poll = [&]() -> std::optional<Result> {
        GstElement *pictures = nullptr;
        {
            // Never into GStreamer while holding the lock: the pad callbacks take it
            // under the decoder's own locks.
            std::lock_guard lock(job.mutex);
            if (!job.error.isEmpty())
                return Result{Status::Failed, job.error};
            if (duration <= 0 && job.pictures)
                pictures = GST_ELEMENT(gst_object_ref(job.pictures));
        }
        if (pictures) {
            GstPad *decoded = gst_element_get_static_pad(pictures, "sink");
            gst_pad_peer_query_duration(decoded, GST_FORMAT_TIME, &duration);
            gst_object_unref(decoded);
            gst_object_unref(pictures);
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
        // Told every kPollNs at most (this runs once a picture).
        const GstClockTime now = gst_util_get_timestamp();
        if (const qint64 at = job.position.load(); report && duration > 0 && at >= 0 && now >= nextReport) {
            nextReport = now + kPollNs;
            report(std::clamp(double(at) / double(duration), 0.0, 0.99));
        }
        return std::nullopt;
    };
    Result result = playToEnd(job.pipeline, cancel, job.position, poll, [&job] { return feedPictures(job); });
    if (job.feed) {
        // Unlinked first: the branch goes with the pipeline, after this pad.
        if (GstPad *head = gst_pad_get_peer(job.feed)) {
            gst_pad_unlink(job.feed, head);
            gst_object_unref(head);
        }
        gst_pad_set_active(job.feed, FALSE);
        gst_object_unref(job.feed);
        job.feed = nullptr;
    }
    if (job.pictures)
        gst_object_unref(job.pictures);
    job.pictures = nullptr;
    if (result.ok() && !job.video)
        return {Status::Failed, QStringLiteral("没有视频流")};
    return result;
}

// The whole compression on the worker thread. `report` takes 0..1.
Result runJob(const QString &source, const QString &target, VideoCompressor::Settings settings,
              const VideoCompressor::CancelFlag &cancel, const std::function<void(double)> &report)
{
    const std::optional<Encoders> &found = encoders();
    if (!found)
        return {Status::Unavailable, QStringLiteral("没有 H.264 编码器或 MP4 封装")};
    // The worker does the pipeline's work too (see `feedPictures`), below the window's.
    gstnice::lowerCurrentThread();
    Job job;
    job.settings = settings;
    job.encoders = *found;
    job.videoPart = QFile::encodeName(target + QStringLiteral(".video"));
    job.audioPart = QFile::encodeName(target + QStringLiteral(".audio"));
    job.pipeline = gst_pipeline_new(nullptr);
    Result result = [&] {
        const NoHugePages smallPages;
        return encodeParts(job, source, cancel, report);
    }();
    gst_object_unref(job.pipeline);
    if (result.ok())
        result = videosteps::muxParts(job.videoPart, job.audio ? job.audioPart : QByteArray(), target, cancel);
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
