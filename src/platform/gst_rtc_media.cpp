#include "platform/gst_rtc_media.h"

#include "core/rtc/relay_protocol.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/net/gstnetaddressmeta.h>

#include <QDebug>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace rtcmedia {

namespace {

constexpr int kPayloadType = 111;
constexpr int kRate = 48000;
constexpr const char *kPcmCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
// Frames of 40 ms: half the packets of 20 ms, and every packet wakes the encoder, the
// network and the peer's jitter buffer and decoder at a cost well beyond its samples; a
// lost one is concealed as before.
constexpr size_t kFrameSamples = kRate / 25;
constexpr pa_usec_t kFrameUs = 40 * PA_USEC_PER_MSEC;
// A frame the microphone has not filled this long after it was due goes out with
// silence for what is missing: the stream stays steady whatever the source does.
constexpr pa_usec_t kGraceUs = 40 * PA_USEC_PER_MSEC;
// A sample heard longer ago than this is not sent: its time went out as silence already
// (a frame waits for its samples a grace period after it was due). A sound server that
// stood still hands over all it recorded meanwhile at once, and sent at the clock's pace
// that stayed in the call as delay.
constexpr pa_usec_t kStaleUs = kFrameUs + kGraceUs;
// What the microphone's samples may hold at most: a device that delivers seconds ahead.
constexpr size_t kMaxQueued = kRate * 5;
// Lost packets up to this many in a row are concealed; a longer gap (or a jump back this
// far) is a stream that starts afresh.
constexpr int kConcealGap = 12;
constexpr int kResyncGap = 1000;
// How long a device's opening waits for the sound server (a hang-up ends it at once).
constexpr int kOpenTimeoutMs = 3000;
// The RTP header without extensions, and the tag of HMAC-SHA1-80.
constexpr gsize kRtpHeaderBytes = 12;
constexpr gsize kTagBytes = 10;
// The peer's stream silent this long (no packet of it authenticated), another one may
// take its place: a peer whose sender started afresh is heard again.
constexpr gint64 kPeerQuietUs = 1'000'000;
// New streams the decoder holds besides the peer's, at most.
constexpr int kMaxTriedStreams = 16;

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
    // Only what can be the call's audio goes on: RTP version 2 of its payload type, with
    // room for the tag (RTCP and anything else would set up decoder streams of their own).
    const bool audio = map.size >= kRtpHeaderBytes + kTagBytes && (map.data[0] & 0xC0) == 0x80 &&
                       (map.data[1] & 0x7F) == kPayloadType;
    const guint32 ssrc = audio ? GST_READ_UINT32_BE(map.data + 8) : 0;
    gst_buffer_unmap(buf, &map);
    if (ctl) {
        if (ctl->kind == relay::Kind::PeerLeft)
            m->peerLeft();
        m->control(char(ctl->kind), ctl->payload);
        return false;
    }
    m->lastMediaUs = g_get_monotonic_time();
    return audio && m->admitStream(ssrc);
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

void setSinkCallback(GstElement *pipeline, const char *name, GstFlowReturn (*fn)(GstAppSink *, gpointer), Media *m)
{
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = fn;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, m, nullptr);
    gst_object_unref(sink);
}

// A pipeline's errors are logged; every message is dropped (and released) so that the
// queue does not grow over a long call.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *msg, gpointer)
{
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        GError *err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        qWarning().noquote() << "❌ [RTC]" << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << (err ? err->message : "");
        if (err)
            g_error_free(err);
    }
    // A sync handler that drops a message owns it: each one left unreferenced kept its
    // pipeline (and the pipeline's sockets) alive after the call.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

GstElement *parse(const QString &description)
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
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(p), clock);
    gst_object_unref(clock);
    GstBus *bus = gst_element_get_bus(p);
    gst_bus_set_sync_handler(bus, onBusMessage, nullptr, nullptr);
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
    // Packets are decoded as they come, on the socket's thread; the speaker's buffer is
    // the cushion against jitter (it starts, and starts again after running dry, once it
    // holds `jitterMs`), so there is no jitter buffer with a thread and a timer of its own.
    // A lost packet is concealed by the decoder (see `onDepayIn`). What is heard goes to
    // the output callback, to the speaker, or nowhere.
    QString sink;
    if (setup.nullOutput && !output)
        sink = QStringLiteral("fakesink sync=false");
    else
        sink = QStringLiteral("appsink name=out sync=false max-buffers=10 drop=true");
    // The decoder conceals losses but does not wait for the next packet's FEC copy (with
    // in-band FEC on, GStreamer's opusdec declares 120 ms of latency).
    GstElement *p = parse(QStringLiteral("udpsrc name=src ! srtpdec name=dec ! rtpopusdepay name=depay ! "
                                         "opusdec plc=true use-inband-fec=false ! audioconvert ! audioresample ! %1 ! %2")
                              .arg(QLatin1String(kPcmCaps), sink));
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
    GstPad *depayIn = gst_element_get_static_pad(byName(p, "depay"), "sink");
    gst_pad_add_probe(depayIn, GST_PAD_PROBE_TYPE_BUFFER, onDepayIn, this, nullptr);
    gst_object_unref(depayIn);
    decoder = byName(p, "dec");
    g_signal_connect(decoder, "request-key", G_CALLBACK(onRequestKey), this);
    if (!setup.nullOutput || output)
        setSinkCallback(p, "out", onHeard, this);
    return p;
}

GstPadProbeReturn Media::onDepayIn(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    // The packets' order, as a jitter buffer would keep it: one that comes after a later
    // one is dropped; a short gap (lost packets) is concealed by the decoder, told of it
    // as a jitter buffer tells it; a long gap or another sender starts afresh.
    auto *m = static_cast<Media *>(data);
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!buf || !gst_rtp_buffer_map(buf, GST_MAP_READ, &rtp))
        return GST_PAD_PROBE_DROP;
    const guint16 seq = gst_rtp_buffer_get_seq(&rtp);
    const guint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    // This packet authenticated: its stream is the peer's.
    PeerStream &peer = m->peer;
    peer.known = true;
    peer.ssrc = ssrc;
    peer.lastUs = g_get_monotonic_time();
    ReceiveOrder &o = m->order;
    const GstClockTime pts = GST_BUFFER_PTS(buf);
    if (o.started && ssrc == o.ssrc) {
        const auto ahead = gint16(guint16(seq - o.lastSeq));
        if (ahead <= 0 && ahead > -kResyncGap)
            return GST_PAD_PROBE_DROP; // late or repeated
        if (ahead > 1 && ahead <= kConcealGap && GST_CLOCK_TIME_IS_VALID(o.lastPts)) {
            const GstClockTime frame = kFrameUs * GST_USECOND;
            GstStructure *lost = gst_structure_new("GstRTPPacketLost", "seqnum", G_TYPE_UINT, guint(guint16(o.lastSeq + 1)),
                                                   "timestamp", G_TYPE_UINT64, guint64(o.lastPts + frame), "duration",
                                                   G_TYPE_UINT64, guint64(frame * guint64(ahead - 1)), "retry",
                                                   G_TYPE_UINT, 0u, nullptr);
            gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, lost));
        }
    }
    o.started = true;
    o.ssrc = ssrc;
    o.lastSeq = seq;
    o.lastPts = pts;
    return GST_PAD_PROBE_OK;
}

bool Media::admitStream(guint32 ssrc)
{
    if (peer.known && ssrc == peer.ssrc)
        return true;
    if (peer.known && g_get_monotonic_time() - peer.lastUs < kPeerQuietUs)
        return false;
    if (peer.tried >= kMaxTriedStreams) {
        // The quiet peer's stream keeps its state in the decoder (a long call's rollover
        // count is not found again from one packet): no more tries until it is gone.
        if (peer.known)
            return false;
        // Forgetting a single stream costs the decoder far more than forgetting them all.
        g_signal_emit_by_name(decoder, "clear-keys");
        peer.tried = 0;
    }
    ++peer.tried;
    return true;
}

void Media::peerLeft() { peer.known = false; }

GstElement *Media::buildSend()
{
    // No source element: the sound thread pushes each frame into the encoder itself.
    // No in-band FEC: the receiving decoder does not wait for the next packet to use it
    // (that would add a frame of delay), so it would cost the encoder and the network for
    // nothing; a lost frame is concealed, and the encoder, told to expect losses, leans
    // less on the frames before.
    GstElement *p = parse(QStringLiteral("opusenc name=opus audio-type=voice frame-size=40 inband-fec=false "
                                         "packet-loss-percentage=10 bitrate=32000 complexity=2 ! rtpopuspay pt=%1 ! "
                                         "enc.rtp_sink_0 srtpenc name=enc rtp-cipher=aes-128-icm rtp-auth=hmac-sha1-80 "
                                         "rtcp-cipher=aes-128-icm rtcp-auth=hmac-sha1-80 enc.rtp_src_0 ! "
                                         "udpsink name=dst sync=false async=false")
                              .arg(kPayloadType));
    if (!p)
        return nullptr;
    GstBuffer *keyBuf = gst_buffer_new_memdup(setup.key.constData(), gsize(setup.key.size()));
    g_object_set(byName(p, "enc"), "key", keyBuf, nullptr);
    gst_buffer_unref(keyBuf);
    gchar *host = g_inet_address_to_string(relayHost);
    g_object_set(byName(p, "dst"), "socket", socket, "close-socket", FALSE, "host", host, "port", int(setup.port), nullptr);
    g_free(host);
    feed = GST_PAD(gst_object_ref_sink(gst_pad_new("feed", GST_PAD_SRC)));
    GstPad *encoderIn = gst_element_get_static_pad(byName(p, "opus"), "sink");
    const bool linked = gst_pad_set_active(feed, TRUE) && gst_pad_link(feed, encoderIn) == GST_PAD_LINK_OK;
    gst_object_unref(encoderIn);
    if (!linked) {
        gst_object_unref(p);
        return nullptr;
    }
    return p;
}

bool Media::beginFeed()
{
    // What every stream starts with; the pipeline is playing, so the encoder takes them.
    gchar *id = gst_pad_create_stream_id(feed, send, "microphone");
    const bool started = gst_pad_push_event(feed, gst_event_new_stream_start(id));
    g_free(id);
    GstCaps *caps = gst_caps_from_string(kPcmCaps);
    const bool described = gst_pad_push_event(feed, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    return started && described && gst_pad_push_event(feed, gst_event_new_segment(&segment));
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
    if (!recv || !send || !play(recv) || !play(send) || !beginFeed())
        return QStringLiteral("语音引擎无法启动");
    link.timing.cushionMs = std::max(s.jitterMs, 0);
    link.onRecorded = [this](const char *data, size_t bytes, qint64 position) { recorded(data, bytes, position); };
    link.onLost = [this](Device d) { lost(d); };
    link.setTimer([this] { pump(); });
    if (!link.start())
        return QStringLiteral("语音引擎无法启动");
    // The first frame at once (silence until the microphone is open, or the tone); the
    // devices come after (startDevice): the join never waits for the sound server.
    link.armTimer(PulseLink::nowUs());
    return {};
}

void Media::recorded(const char *data, size_t bytes, qint64 position)
{
    // A gap the server left: what came before it is not continued.
    if (position != fifoHeadPosition + qint64(fifo.size() - fifoHead)) {
        fifo.clear();
        fifoHead = 0;
        fifoHeadPosition = position;
    }
    const auto *samples = reinterpret_cast<const qint16 *>(data);
    fifo.insert(fifo.end(), samples, samples + bytes / 2);
    if (const size_t queued = fifo.size() - fifoHead; queued > kMaxQueued)
        dropQueued(queued - kMaxQueued);
    pump();
}

void Media::dropQueued(size_t samples)
{
    fifoHead += samples;
    fifoHeadPosition += qint64(samples);
}

void Media::dropStale(pa_usec_t now)
{
    // By the samples' own clock, not by how many are queued: a device that hands over two
    // seconds at once hands over what is heard from now on, a backlog is what was heard
    // while the server stood still.
    const CaptureClock &clock = link.recordClock();
    const size_t queued = fifo.size() - fifoHead;
    if (queued == 0 || !clock.anchored() || qint64(now) <= qint64(kStaleUs))
        return;
    const qint64 current = clock.positionAt(qint64(now) - qint64(kStaleUs));
    if (current > fifoHeadPosition)
        dropQueued(size_t(std::min<qint64>(current - fifoHeadPosition, qint64(queued))));
}

void Media::pump()
{
    // The microphone's samples go out as soon as a frame is full and its first sample's
    // time has come, by the samples' own clock: a device that hands over seconds ahead is
    // sent at their pace, and samples that came late go at once, so lateness does not stay
    // in the call as delay. The next frame is due a frame after the last; one not filled a
    // grace period after it was due goes out with silence for the rest, so the stream stays
    // steady whatever the source does. A test tone is sent when due.
    const pa_usec_t now = PulseLink::nowUs();
    if (due == 0 || now > due + 4 * kFrameUs)
        due = now; // the first frame, or after the thread stood still: no run of catch-ups
    const bool tone = setup.toneHz > 0;
    std::array<qint16, kFrameSamples> frame{};
    for (;;) {
        dropStale(now);
        const size_t queued = fifo.size() - fifoHead;
        if (tone) {
            if (now < due)
                break;
            const double step = 2 * M_PI * setup.toneHz / kRate;
            for (qint16 &v : frame) {
                v = qint16(setup.toneLevel * 32767 * std::sin(tonePhase));
                tonePhase = std::fmod(tonePhase + step, 2 * M_PI);
            }
            sendFrame(frame.data());
        } else if (queued >= kFrameSamples && headTime() <= qint64(now)) {
            sendFrame(fifo.data() + fifoHead);
            dropQueued(kFrameSamples);
            due = now + kFrameUs;
            continue;
        } else if (now >= due + kGraceUs) {
            // What came of the frame, the rest silence; samples whose time has not come
            // wait for it.
            const size_t part = headTime() <= qint64(now) ? std::min(queued, kFrameSamples) : 0;
            frame.fill(0);
            std::copy_n(fifo.data() + fifoHead, part, frame.begin());
            dropQueued(part);
            sendFrame(frame.data());
        } else {
            break;
        }
        due += kFrameUs;
    }
    if (fifoHead > 0 && fifoHead * 2 >= fifo.size()) {
        fifo.erase(fifo.begin(), fifo.begin() + qsizetype(fifoHead));
        fifoHead = 0;
    }
    pa_usec_t wake = tone ? due : due + kGraceUs;
    if (!tone && fifo.size() - fifoHead >= kFrameSamples)
        wake = std::min(wake, pa_usec_t(std::max<qint64>(headTime(), 0)));
    link.armTimer(wake);
}

qint64 Media::headTime() const
{
    const CaptureClock &clock = link.recordClock();
    return clock.anchored() ? clock.timeOf(fifoHeadPosition) : 0;
}

void Media::sendFrame(const qint16 *samples)
{
    constexpr gsize bytes = kFrameSamples * 2;
    GstBuffer *buf = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    if (muted) // the stream goes on: muted, the encoder sends silence
        gst_buffer_memset(buf, 0, 0, bytes);
    else
        gst_buffer_fill(buf, 0, samples, bytes);
    GST_BUFFER_PTS(buf) = frames * (kFrameUs * GST_USECOND);
    GST_BUFFER_DURATION(buf) = kFrameUs * GST_USECOND;
    if (frames == 0)
        GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
    ++frames;
    gst_pad_push(feed, buf);
}

bool Media::startDevice(Device d)
{
    if (!send)
        return false;
    if (deviceRunning(d))
        return true;
    const bool mic = d == Device::microphone;
    (mic ? micLost : speakerLost) = false;
    return link.openDevice(d, mic ? setup.microphone : setup.speaker, kOpenTimeoutMs);
}

void Media::stopDevice(Device d) { link.closeDevice(d); }

void Media::lost(Device d)
{
    // Once per opening; the engine closes it on its worker and tries again later.
    if ((d == Device::microphone ? micLost : speakerLost).exchange(true))
        return;
    if (deviceLost)
        deviceLost(d);
}

void Media::pushHeard(GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    if (output)
        output(QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(map.size)));
    else
        link.play(reinterpret_cast<const char *>(map.data), map.size); // nowhere without a speaker
    gst_buffer_unmap(buffer, &map);
}

void Media::setMuted(bool mute) { muted = mute; }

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
    // What is heard stops first (it plays into the sound thread's speaker), then the sound
    // thread (no frame is pushed after it), then what it pushed into.
    dispose(recv);
    decoder = nullptr;
    link.stop();
    dispose(send);
    if (feed) {
        gst_pad_set_active(feed, FALSE);
        gst_object_unref(feed);
        feed = nullptr;
    }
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
