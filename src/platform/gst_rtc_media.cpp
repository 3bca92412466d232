#include "platform/gst_rtc_media.h"

#include "core/rtc/relay_protocol.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/net/gstnetaddressmeta.h>

#include <QDebug>
#include <optional>

namespace rtcmedia {

namespace {

constexpr int kPayloadType = 111;
constexpr int kRate = 48000;
constexpr const char *kPcmCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
// The microphone's samples are played into the send pipeline this far ahead of the clock
// (the mixer takes what arrives before its period closes) ...
constexpr GstClockTime kMicLead = 30 * GST_MSECOND;
// ... and at most this far: a burst longer than that is cut, so the delay stays bounded.
constexpr GstClockTime kMicMaxAhead = 2500 * GST_MSECOND;
// Device periods of 40 ms, as the Opus frames: each wake-up of a device's threads costs
// more than the samples it moves, and 20 ms periods took a third more of a call's CPU
// (40 ms of the speaker's buffer stays within the mouth-to-ear budget). The microphone's
// buffer holds a whole burst of a source that delivers seconds at a time (it costs no
// delay: samples are taken as soon as a period is in); the capture keeps no clock of
// its own, its samples are re-timed on the send pipeline's.
constexpr const char *kSpeakerTiming = "buffer-time=80000 latency-time=40000";
constexpr const char *kMicrophoneTiming = "buffer-time=4000000 latency-time=40000 provide-clock=false slave-method=none";

bool admit(Media *m, GstBuffer *buf)
{
    // Only the relay speaks to us: anything from another address is dropped here.
    GstNetAddressMeta *meta = gst_buffer_get_net_address_meta(buf);
    if (!meta || !m->fromRelay(meta->addr))
        return false;
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READ))
        return false;
    std::optional<relay::Control> ctl = relay::parse(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buf, &map);
    if (ctl) {
        m->control(char(ctl->kind), ctl->payload);
        return false;
    }
    m->lastMediaUs = g_get_monotonic_time();
    return true;
}

gboolean admitInList(GstBuffer **buf, guint, gpointer data)
{
    if (!admit(static_cast<Media *>(data), *buf)) {
        gst_buffer_unref(*buf);
        *buf = nullptr; // removed from the list
    }
    return TRUE;
}

GstPadProbeReturn onInbound(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<Media *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList *list = gst_buffer_list_make_writable(gst_pad_probe_info_get_buffer_list(info));
        GST_PAD_PROBE_INFO_DATA(info) = list;
        gst_buffer_list_foreach(list, admitInList, m);
        return gst_buffer_list_length(list) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buf)
        return GST_PAD_PROBE_OK;
    return admit(m, buf) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstCaps *onRequestKey(GstElement *, guint, gpointer data)
{
    const auto *m = static_cast<const Media *>(data);
    GstBuffer *key = gst_buffer_new_memdup(m->setup.key.constData(), gsize(m->setup.key.size()));
    GstCaps *caps = gst_caps_new_simple("application/x-srtp", "srtp-key", GST_TYPE_BUFFER, key, "srtp-cipher",
                                        G_TYPE_STRING, "aes-128-icm", "srtp-auth", G_TYPE_STRING, "hmac-sha1-80",
                                        "srtcp-cipher", G_TYPE_STRING, "aes-128-icm", "srtcp-auth", G_TYPE_STRING,
                                        "hmac-sha1-80", nullptr);
    gst_buffer_unref(key);
    return caps;
}

GstFlowReturn onHeard(GstAppSink *sink, gpointer data)
{
    if (GstSample *sample = gst_app_sink_pull_sample(sink)) {
        if (GstBuffer *buf = gst_sample_get_buffer(sample))
            static_cast<Media *>(data)->pushHeard(buf);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

GstFlowReturn onMicrophone(GstAppSink *sink, gpointer data)
{
    if (GstSample *sample = gst_app_sink_pull_sample(sink)) {
        if (GstBuffer *buf = gst_sample_get_buffer(sample))
            static_cast<Media *>(data)->pushMicrophone(buf);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

void setSinkCallback(GstElement *pipeline, const char *name, GstFlowReturn (*fn)(GstAppSink *, gpointer), Media *m)
{
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = fn;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, m, nullptr);
    gst_object_unref(sink);
}

// Where a pipeline's bus messages go: errors are logged; a device pipeline's error (the
// sound server gone, the device removed) is handed to its media once. Everything is
// dropped (and released) so that the queue does not grow over a long call.
struct BusTarget {
    Media *media = nullptr;
    std::optional<Device> device;
};

GstBusSyncReply onBusMessage(GstBus *, GstMessage *msg, gpointer data)
{
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        const auto *target = static_cast<const BusTarget *>(data);
        // A device that went fails once more as it stops and on every retry: said once.
        const bool retry = target && target->device &&
                           (target->media->retrying(*target->device) || target->media->isLost(*target->device));
        GError *err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        if (!retry)
            qWarning().noquote() << "❌ [RTC]" << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << (err ? err->message : "");
        if (err)
            g_error_free(err);
        if (target && target->device && !retry)
            target->media->lost(*target->device);
    }
    // A sync handler that drops a message owns it: each one left unreferenced kept its
    // pipeline (and the pipeline's sockets) alive after the call.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

GstElement *parse(const QString &description, Media *media, std::optional<Device> device)
{
    GError *err = nullptr;
    GstElement *p = gst_parse_launch(description.toUtf8().constData(), &err);
    if (err) {
        qWarning().noquote() << "❌ [RTC] 媒体管道无法建立:" << err->message;
        g_error_free(err);
        if (p)
            gst_object_unref(p);
        return nullptr;
    }
    // Everything on the system clock: the capture's samples are re-timed on the send
    // pipeline's clock, and a device's clock must not pace the network side.
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(p), clock);
    gst_object_unref(clock);
    GstBus *bus = gst_element_get_bus(p);
    gst_bus_set_sync_handler(bus, onBusMessage, new BusTarget{media, device},
                             [](gpointer d) { delete static_cast<BusTarget *>(d); });
    gst_object_unref(bus);
    return p;
}

void dispose(GstElement *&pipeline)
{
    if (!pipeline)
        return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

bool play(GstElement *pipeline) { return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE; }

GstElement *byName(GstElement *pipeline, const char *name)
{
    GstElement *e = gst_bin_get_by_name(GST_BIN(pipeline), name);
    gst_object_unref(e); // the pipeline keeps it
    return e;
}

} // namespace

bool Media::fromRelay(GSocketAddress *from) const
{
    if (!G_IS_INET_SOCKET_ADDRESS(from))
        return false;
    auto *inet = G_INET_SOCKET_ADDRESS(from);
    return g_inet_socket_address_get_port(inet) == setup.port &&
           g_inet_address_equal(g_inet_socket_address_get_address(inet), relayHost);
}

bool Media::usesDevice(Device d) const
{
    if (d == Device::microphone)
        return setup.toneHz <= 0;
    return !output && !setup.nullOutput;
}

GstElement *Media::buildReceive()
{
    // What is heard goes to the output callback (played in real time), to the speaker's
    // pipeline, or nowhere.
    QString sink;
    if (output)
        sink = QStringLiteral("appsink name=out sync=true max-buffers=100 drop=true");
    else if (setup.nullOutput)
        sink = QStringLiteral("fakesink sync=false");
    else
        sink = QStringLiteral("appsink name=out sync=false max-buffers=10 drop=true");
    // The decoder conceals losses but does not wait for the next packet's FEC copy: with
    // in-band FEC on, GStreamer's opusdec declares 120 ms of latency (the longest Opus
    // packet), which alone would take most of the mouth-to-ear budget.
    GstElement *p = parse(QStringLiteral("udpsrc name=src ! srtpdec name=dec ! rtpjitterbuffer latency=%1 do-lost=true ! "
                                         "rtpopusdepay ! opusdec plc=true use-inband-fec=false ! audioconvert ! "
                                         "audioresample ! %2 ! %3")
                              .arg(setup.jitterMs)
                              .arg(QLatin1String(kPcmCaps), sink),
                          this, std::nullopt);
    if (!p)
        return nullptr;
    GstElement *src = byName(p, "src");
    GstCaps *caps = gst_caps_new_simple("application/x-srtp", "media", G_TYPE_STRING, "audio", "clock-rate", G_TYPE_INT,
                                        kRate, "encoding-name", G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT,
                                        kPayloadType, nullptr);
    g_object_set(src, "caps", caps, "socket", socket, "close-socket", FALSE, nullptr);
    gst_caps_unref(caps);
    GstPad *pad = gst_element_get_static_pad(src, "src");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onInbound, this, nullptr);
    gst_object_unref(pad);
    g_signal_connect(byName(p, "dec"), "request-key", G_CALLBACK(onRequestKey), this);
    if (!setup.nullOutput)
        setSinkCallback(p, "out", onHeard, this);
    return p;
}

GstElement *Media::buildSend()
{
    // The microphone's samples arrive from the capture pipeline, re-timed. The mixer runs
    // on timeouts, so it goes on whether samples come or not, and what is missing is
    // silence; the clock sync after it paces what it has ahead (a burst would otherwise
    // go out as fast as it came). Frames of 40 ms: half the packets of 20 ms, and every
    // packet wakes the encoder, the network and the peer's jitter buffer and decoder at a
    // cost well beyond its samples; a lost one is concealed as before.
    const QString source =
        setup.toneHz > 0
            ? QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 samplesperbuffer=1920 ! %2")
                  .arg(setup.toneHz)
                  .arg(QLatin1String(kPcmCaps))
            : QStringLiteral("appsrc name=mic is-live=true format=time max-bytes=%1 leaky-type=downstream caps=%2 ! "
                             "audiomixer force-live=true output-buffer-duration=40000000 ! %2 ! clocksync")
                  .arg(qulonglong(kRate * 2 * 3)) // three seconds
                  .arg(QLatin1String(kPcmCaps));
    GstElement *p = parse(QStringLiteral("%1 ! volume name=vol ! opusenc audio-type=voice frame-size=40 inband-fec=true "
                                         "packet-loss-percentage=10 bitrate=32000 complexity=2 ! rtpopuspay pt=%2 ! "
                                         "enc.rtp_sink_0 srtpenc name=enc rtp-cipher=aes-128-icm rtp-auth=hmac-sha1-80 "
                                         "rtcp-cipher=aes-128-icm rtcp-auth=hmac-sha1-80 enc.rtp_src_0 ! "
                                         "udpsink name=dst sync=false async=false")
                              .arg(source)
                              .arg(kPayloadType),
                          this, std::nullopt);
    if (!p)
        return nullptr;
    GstBuffer *keyBuf = gst_buffer_new_memdup(setup.key.constData(), gsize(setup.key.size()));
    g_object_set(byName(p, "enc"), "key", keyBuf, nullptr);
    gst_buffer_unref(keyBuf);
    gchar *host = g_inet_address_to_string(relayHost);
    g_object_set(byName(p, "dst"), "socket", socket, "close-socket", FALSE, "host", host, "port", int(setup.port), nullptr);
    g_free(host);
    volume = byName(p, "vol");
    micIn = setup.toneHz > 0 ? nullptr : byName(p, "mic");
    return p;
}

QString Media::start(const Setup &s)
{
    setup = s;
    relayHost = g_inet_address_new_from_string(s.host.toUtf8().constData());
    if (!relayHost)
        return QStringLiteral("找不到通话服务器");
    relay = g_inet_socket_address_new(relayHost, s.port);
    socket = g_socket_new(g_inet_address_get_family(relayHost), G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
    if (!socket)
        return QStringLiteral("网络不可用");
    GInetAddress *any = g_inet_address_new_any(g_inet_address_get_family(relayHost));
    GSocketAddress *local = g_inet_socket_address_new(any, 0);
    const bool bound = g_socket_bind(socket, local, TRUE, nullptr);
    g_object_unref(local);
    g_object_unref(any);
    if (!bound)
        return QStringLiteral("网络不可用");
    if (GSocketAddress *addr = g_socket_get_local_address(socket, nullptr)) {
        localPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(addr));
        g_object_unref(addr);
    }
    recv = buildReceive();
    send = buildSend();
    if (!recv || !send || !play(recv) || !play(send))
        return QStringLiteral("语音引擎无法启动");
    // The devices come after (startDevice): the join never waits for the sound server.
    return {};
}

bool Media::startDevice(Device d)
{
    if (!send || deviceRunning(d))
        return deviceRunning(d);
    const bool mic = d == Device::microphone;
    QString timing = QLatin1String(mic ? kMicrophoneTiming : kSpeakerTiming);
    if (const QString &name = mic ? setup.microphone : setup.speaker; !name.isEmpty())
        timing += QStringLiteral(" device=\"%1\"").arg(QString(name).remove(u'"').remove(u'\\'));
    const QString description =
        mic ? QStringLiteral("pulsesrc %1 ! audioconvert ! audioresample ! %2 ! appsink name=cap sync=false "
                             "max-buffers=200 drop=true")
                  .arg(timing, QLatin1String(kPcmCaps))
            : QStringLiteral("appsrc name=in is-live=true format=time do-timestamp=true max-bytes=%1 "
                             "leaky-type=downstream caps=%2 ! pulsesink sync=false %3")
                  .arg(kRate * 2 / 5) // 200 ms
                  .arg(QLatin1String(kPcmCaps), timing);
    GstElement *p = parse(description, this, d);
    if (!p)
        return false;
    if (mic)
        setSinkCallback(p, "cap", onMicrophone, this);
    // Errors while it starts are its failure to start, answered here.
    std::atomic<bool> &starting = mic ? micStarting : speakerStarting;
    starting = true;
    const bool playing = play(p);
    if (!playing)
        dispose(p);
    starting = false;
    if (!playing)
        return false;
    (mic ? micLost : speakerLost) = false;
    if (mic) {
        capture = p;
    } else {
        playback = p;
        std::lock_guard lock(playbackLock);
        speakerIn = byName(p, "in");
    }
    return true;
}

void Media::stopDevice(Device d)
{
    if (d == Device::microphone) {
        dispose(capture);
        return;
    }
    {
        std::lock_guard lock(playbackLock);
        speakerIn = nullptr;
    }
    dispose(playback);
}

void Media::lost(Device d)
{
    // Once per start of the device's pipeline; the engine stops it on its worker.
    if ((d == Device::microphone ? micLost : speakerLost).exchange(true))
        return;
    if (deviceLost)
        deviceLost(d);
}

void Media::pushMicrophone(GstBuffer *buffer)
{
    // Re-timed on the send pipeline's clock: samples that come late, early or in bursts
    // are laid end to end from a little ahead of now, so the mixer plays them out at the
    // pace of the clock and fills what is missing with silence.
    if (!micIn)
        return;
    const GstClockTime base = gst_element_get_base_time(send);
    GstClock *clock = gst_element_get_clock(send);
    if (!clock)
        return; // not playing yet
    const GstClockTime now = gst_clock_get_time(clock) - base;
    gst_object_unref(clock);
    const GstClockTime duration = gst_util_uint64_scale(gst_buffer_get_size(buffer) / 2, GST_SECOND, kRate);
    if (!GST_CLOCK_TIME_IS_VALID(nextMicPts) || nextMicPts < now + kMicLead)
        nextMicPts = now + kMicLead;
    if (nextMicPts > now + kMicMaxAhead)
        return;
    GstBuffer *out = gst_buffer_copy(buffer); // shares the samples
    GST_BUFFER_PTS(out) = nextMicPts;
    GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) = duration;
    GST_BUFFER_FLAG_UNSET(out, GST_BUFFER_FLAG_DISCONT);
    nextMicPts += duration;
    gst_app_src_push_buffer(GST_APP_SRC(micIn), out);
}

void Media::pushHeard(GstBuffer *buffer)
{
    if (output) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            output(QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(map.size)));
            gst_buffer_unmap(buffer, &map);
        }
        return;
    }
    GstElement *in = nullptr;
    {
        std::lock_guard lock(playbackLock);
        if (speakerIn)
            in = GST_ELEMENT(gst_object_ref(speakerIn));
    }
    if (!in)
        return; // no speaker: heard by nobody
    gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_ref(buffer));
    gst_object_unref(in);
}

void Media::setMuted(bool muted)
{
    if (volume)
        g_object_set(volume, "mute", gboolean(muted), nullptr);
}

void Media::sendControl(const QByteArray &packet) const
{
    // From the UI thread: never waits (a full send buffer drops the packet; joins repeat).
    if (!socket || !relay)
        return;
    GOutputVector vector{packet.constData(), gsize(packet.size())};
    g_socket_send_message_with_timeout(socket, relay, &vector, 1, nullptr, 0, G_SOCKET_MSG_NONE, 0, nullptr, nullptr,
                                       nullptr);
}

void Media::stop()
{
    // The capture feeds the send pipeline and the receive pipeline the playback: each
    // goes before what it feeds.
    stopDevice(Device::microphone);
    dispose(send);
    volume = nullptr;
    micIn = nullptr;
    dispose(recv);
    stopDevice(Device::speaker);
    if (socket) {
        g_socket_close(socket, nullptr);
        g_object_unref(socket);
        socket = nullptr;
    }
    if (relay) {
        g_object_unref(relay);
        relay = nullptr;
    }
    if (relayHost) {
        g_object_unref(relayHost);
        relayHost = nullptr;
    }
}

} // namespace rtcmedia
