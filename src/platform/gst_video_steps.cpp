/*
 * Builds GStreamer chains, plays a pipeline until something ends it, and joins the stored streams
 * into an MP4. A stream passes through the elements of toPart into a GDP file, with its events
 * filtered on the way in, and muxParts later reads such files back into a muxer. Streaming threads
 * report progress through one atomic position, which playToEnd compares from turn to turn to
 * notice a stall. Elements start with floating references: allMade drops them when one is missing,
 * and after that the bin they are added to owns them.
 */
#include "platform/gst_video_steps.h"

#include "platform/gst_nice_pool.h"

#include <QFile>
#include <algorithm>

namespace videosteps {

using Status = VideoCompressor::Status;

GstElement *make(const char *factory)
{
    return gst_element_factory_make(factory, nullptr);
}

namespace {

template<typename Elements>
bool allMadeOf(const Elements &made)
{
    if (std::all_of(std::begin(made), std::end(made), [](GstElement *e) { return e != nullptr; }))
        return true;
    // None of these has a parent yet, so dropping the floating reference destroys the element.
    for (GstElement *e : made)
        if (e)
            gst_object_unref(e);
    return false;
}

} // namespace

bool allMade(std::initializer_list<GstElement *> made) { return allMadeOf(made); }

bool allMade(const std::vector<GstElement *> &made) { return allMadeOf(made); }

GstElement *capsFilter(const QString &caps)
{
    GstElement *filter = make("capsfilter");
    GstCaps *c = gst_caps_from_string(caps.toUtf8().constData());
    g_object_set(filter, "caps", c, nullptr);
    // The filter holds its own reference to the caps, so the local one is dropped here.
    gst_caps_unref(c);
    return filter;
}

namespace {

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
        // The id points into the old event, which therefore has to live until everything is
        // copied. The new event carries only the id, the group when there is one, and the flags.
        GstEvent *plain = gst_event_new_stream_start(id);
        if (guint group = 0; gst_event_parse_group_id(event, &group))
            gst_event_set_group_id(plain, group);
        GstStreamFlags flags = GST_STREAM_FLAG_NONE;
        gst_event_parse_stream_flags(event, &flags);
        gst_event_set_stream_flags(plain, flags);
        gst_event_unref(event);
        // The probe swaps the event in place: the old reference was released above, and the pad
        // now passes on the new one.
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

} // namespace

std::vector<GstElement *> toPart(const QByteArray &path)
{
    GstElement *pay = make("gdppay");
    if (pay) {
        GstPad *in = gst_element_get_static_pad(pay, "sink");
        // Placed on the payloader's input, so unwanted events are gone before they are written as
        // GDP.
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, keepForPart, nullptr, nullptr);
        gst_object_unref(in);
    }
    GstElement *sink = make("filesink");
    // Without sync the file is written as fast as data comes, not at clock speed; without async
    // this sink does not hold up the pipeline's state change while it waits for a first buffer.
    if (sink)
        g_object_set(sink, "location", path.constData(), "sync", FALSE, "async", FALSE, nullptr);
    // Either entry may be null: attach checks the chain through allMade before using it.
    return {pay, sink};
}

GstPadProbeReturn notePosition(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    // A buffer without a valid time leaves the old value, so it does not count as progress.
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        static_cast<std::atomic<qint64> *>(data)->store(qint64(GST_BUFFER_PTS(buffer)));
    return GST_PAD_PROBE_OK;
}

bool attach(GstElement *bin, GstPad *pad, const std::vector<GstElement *> &chain)
{
    // The chain needs at least one element, since front() is taken below. Once added, the elements
    // belong to the bin, also when a later link fails.
    if (!allMade(chain))
        return false;
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(bin), e);
    for (size_t i = 1; i < chain.size(); ++i)
        if (!gst_element_link(chain[i - 1], chain[i]))
            return false;
    // Started from the last element back to the first, so that each one finds its downstream
    // neighbour ready; `pad` is linked only after that, when the whole chain can take data.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
    GstPad *head = gst_element_get_static_pad(chain.front(), "sink");
    const bool linked = gst_pad_link(pad, head) == GST_PAD_LINK_OK;
    gst_object_unref(head);
    return linked;
}

Result playToEnd(GstElement *pipeline, const VideoCompressor::CancelFlag &cancel, const std::atomic<qint64> &position,
                 const std::function<std::optional<Result>()> &poll, const std::function<bool()> &work)
{
    // Failed is the default, so the error and stall exits only fill in the text.
    Result result{Status::Failed, {}};
    GstBus *bus = gst_element_get_bus(pipeline);
    GstTaskPool *pool = gstnice::newPool();
    gstnice::useForStreaming(bus, pool);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        result.error = QStringLiteral("无法开始");
        // Takes an error already posted, without waiting; otherwise the general text stays.
        if (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            result.error = errorOf(m);
            gst_message_unref(m);
        }
    } else {
        qint64 lastPosition = -1;
        GstClockTime lastMove = gst_util_get_timestamp();
        for (;;) {
            const bool worked = work && work();
            // After a turn with work the bus is only glanced at, so the next share follows at
            // once. The bus is asked before `cancel`: an end of stream already waiting there wins
            // over a cancel in the same turn.
            GstMessage *m = gst_bus_timed_pop_filtered(bus, worked ? 0 : kPollNs,
                                                       GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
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
            // The stall clock restarts at each new value. With `position` still at -1 it runs from
            // the start, so a pipeline that delivers no timed buffer for more than 60 s ends here,
            // after about 600 idle turns of 100 ms.
            if (const qint64 at = position.load(); at != lastPosition) {
                lastPosition = at;
                lastMove = now;
            } else if (qint64(now - lastMove) > kStallNs) {
                result.error = QStringLiteral("转码停滞");
                break;
            }
        }
    }
    // Stopped first, so the streaming threads are done before the bus loses its handler and the
    // pool reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(pool);
    gst_object_unref(bus);
    return result;
}

Result muxParts(const QByteArray &videoPart, const QByteArray &audioPart, const QString &target,
                const VideoCompressor::CancelFlag &cancel)
{
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *mux = make("mp4mux");
    GstElement *sink = make("filesink");
    if (!allMade({pipeline, mux, sink}))
        return {Status::Unavailable, QStringLiteral("GStreamer 元件缺失")};
    const QByteArray to = QFile::encodeName(target);
    // Faststart needs a scratch file while the index is still unknown; for "a.mp4" it is
    // "a.mp4.moov", beside the target.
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
        // Both parts write to the same position, so progress in either one keeps the stall clock
        // from running out.
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, notePosition, &position, nullptr);
        gst_object_unref(out);
        // The muxer keeps its requested pad; only this reference is given back.
        if (in)
            gst_object_unref(in);
        return linked;
    };
    ok = ok && addPart(videoPart, "video_%u") && (audioPart.isEmpty() || addPart(audioPart, "audio_%u"));
    // The poll never ends the run, which leaves the bus, `cancel` and the stall check.
    const Result result = ok ? playToEnd(pipeline, cancel, position, [] { return std::optional<Result>(); })
                             : Result{Status::Failed, QStringLiteral("无法连接元件")};
    // Frees all elements added so far, also after a failed link.
    gst_object_unref(pipeline);
    return result;
}

} // namespace videosteps
