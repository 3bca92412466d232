// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/net/gstnetaddressmeta.h>

#include "platform/gst_rtc_engine.h"

#include "core/rtc/relay_protocol.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

constexpr int kPayloadType = 111;
constexpr int kJoinRetryMs = 300;

bool gstReady()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError *err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (err) {
            qWarning().noquote() << "❌ [RTC] GStreamer 无法启动:" << err->message;
            g_error_free(err);
        }
    });
    return ok;
}

// "host:port" or "[v6]:port"; an optional "udp://" in front.
bool splitServer(QString server, QString &host, quint16 &port)
{
    server = server.trimmed();
    if (server.startsWith(QLatin1String("udp://")))
        server = server.mid(6);
    const qsizetype colon = server.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    host = server.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint p = server.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535 || host.isEmpty())
        return false;
    port = quint16(p);
    return true;
}

// The code a relay refused with, as far as it is a short word; anything else is "denied".
QString refusalCode(const QByteArray &payload)
{
    if (payload.isEmpty() || payload.size() > 16)
        return QStringLiteral("denied");
    for (const char c : payload)
        if (!((c >= 'a' && c <= 'z') || c == '_'))
            return QStringLiteral("denied");
    return QString::fromLatin1(payload);
}

GstBusSyncReply onBusMessage(GstBus *, GstMessage *msg, gpointer)
{
    // Nobody reads this bus: errors are logged here, everything is dropped so that the
    // queue does not grow over a long call.
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        GError *err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        qWarning().noquote() << "❌ [RTC]" << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << (err ? err->message : "");
        if (err)
            g_error_free(err);
    }
    return GST_BUS_DROP;
}

} // namespace

RtcEngineOptions RtcEngineOptions::fromEnvironment()
{
    RtcEngineOptions o;
    o.toneHz = qEnvironmentVariableIntValue("JIXUN_RTC_TEST_SOURCE");
    o.nullOutput = qEnvironmentVariable("JIXUN_RTC_TEST_SINK") == QLatin1String("null");
    return o;
}

// ---- The media of one join (built, started and stopped on the worker thread) ----

struct GstRtcEngine::Media {
    struct Setup {
        QString host;
        quint16 port = 0;
        QByteArray key;
        int toneHz = 0;
        bool nullOutput = false;
        int jitterMs = 60;
    };

    GSocket *socket = nullptr;
    GInetAddress *relayHost = nullptr;
    GSocketAddress *relay = nullptr;
    quint16 relayPort = 0;
    quint16 localPort = 0;
    GstElement *recv = nullptr;
    GstElement *send = nullptr;
    GstElement *volume = nullptr;
    QByteArray key;
    bool micMissing = false;
    bool speakerMissing = false;
    std::atomic<gint64> lastMediaUs{0};
    // Called on a streaming thread.
    std::function<void(char kind, QByteArray payload)> control;
    std::function<void(const QByteArray &pcm)> output;

    ~Media() { stop(); }

    QString start(const Setup &s);
    void stop();
    GstElement *buildReceive(const Setup &s, bool device);
    GstElement *buildSend(const Setup &s, bool device);
    bool fromRelay(GSocketAddress *from) const;
};

namespace {

// True when the packet is media from the relay; the relay's control packets are handled
// here and go no further.
bool admit(GstRtcEngine::Media *m, GstBuffer *buf)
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
    if (!admit(static_cast<GstRtcEngine::Media *>(data), *buf)) {
        gst_buffer_unref(*buf);
        *buf = nullptr; // removed from the list
    }
    return TRUE;
}

GstPadProbeReturn onInbound(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *m = static_cast<GstRtcEngine::Media *>(data);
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
    const auto *m = static_cast<const GstRtcEngine::Media *>(data);
    GstBuffer *key = gst_buffer_new_memdup(m->key.constData(), gsize(m->key.size()));
    GstCaps *caps = gst_caps_new_simple("application/x-srtp", "srtp-key", GST_TYPE_BUFFER, key, "srtp-cipher",
                                        G_TYPE_STRING, "aes-128-icm", "srtp-auth", G_TYPE_STRING, "hmac-sha1-80",
                                        "srtcp-cipher", G_TYPE_STRING, "aes-128-icm", "srtcp-auth", G_TYPE_STRING,
                                        "hmac-sha1-80", nullptr);
    gst_buffer_unref(key);
    return caps;
}

GstFlowReturn onSample(GstAppSink *sink, gpointer data)
{
    auto *m = static_cast<GstRtcEngine::Media *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    if (GstBuffer *buf = gst_sample_get_buffer(sample)) {
        GstMapInfo map;
        if (gst_buffer_map(buf, &map, GST_MAP_READ)) {
            m->output(QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(map.size)));
            gst_buffer_unmap(buf, &map);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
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

} // namespace

bool GstRtcEngine::Media::fromRelay(GSocketAddress *from) const
{
    if (!G_IS_INET_SOCKET_ADDRESS(from))
        return false;
    auto *inet = G_INET_SOCKET_ADDRESS(from);
    return g_inet_socket_address_get_port(inet) == relayPort &&
           g_inet_address_equal(g_inet_socket_address_get_address(inet), relayHost);
}

GstElement *GstRtcEngine::Media::buildReceive(const Setup &s, bool device)
{
    QString sink;
    if (output)
        sink = QStringLiteral("appsink name=out sync=true max-buffers=100 drop=true");
    else if (s.nullOutput || !device)
        sink = QStringLiteral("fakesink sync=false");
    else
        sink = QStringLiteral("pulsesink buffer-time=80000 latency-time=10000");
    GstElement *p = parse(QStringLiteral("udpsrc name=src ! srtpdec name=dec ! rtpjitterbuffer latency=%1 do-lost=true ! "
                                         "rtpopusdepay ! opusdec plc=true use-inband-fec=true ! audioconvert ! "
                                         "audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! %2")
                              .arg(s.jitterMs)
                              .arg(sink));
    if (!p)
        return nullptr;
    GstElement *src = gst_bin_get_by_name(GST_BIN(p), "src");
    GstCaps *caps = gst_caps_new_simple("application/x-srtp", "media", G_TYPE_STRING, "audio", "clock-rate", G_TYPE_INT,
                                        48000, "encoding-name", G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT,
                                        kPayloadType, nullptr);
    g_object_set(src, "caps", caps, "socket", socket, "close-socket", FALSE, nullptr);
    gst_caps_unref(caps);
    GstPad *pad = gst_element_get_static_pad(src, "src");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onInbound, this, nullptr);
    gst_object_unref(pad);
    gst_object_unref(src);
    GstElement *dec = gst_bin_get_by_name(GST_BIN(p), "dec");
    g_signal_connect(dec, "request-key", G_CALLBACK(onRequestKey), this);
    gst_object_unref(dec);
    if (output) {
        GstElement *out = gst_bin_get_by_name(GST_BIN(p), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, this, nullptr);
        gst_object_unref(out);
    }
    return p;
}

GstElement *GstRtcEngine::Media::buildSend(const Setup &s, bool device)
{
    QString source;
    if (s.toneHz > 0)
        source = QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 samplesperbuffer=960").arg(s.toneHz);
    else if (device)
        source = QStringLiteral("pulsesrc buffer-time=40000 latency-time=10000");
    else
        source = QStringLiteral("audiotestsrc is-live=true wave=silence samplesperbuffer=960");
    GstElement *p = parse(QStringLiteral("%1 ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
                                         "volume name=vol ! opusenc audio-type=voice frame-size=20 inband-fec=true "
                                         "packet-loss-percentage=10 bitrate=32000 ! rtpopuspay pt=%2 ! enc.rtp_sink_0 "
                                         "srtpenc name=enc rtp-cipher=aes-128-icm rtp-auth=hmac-sha1-80 "
                                         "rtcp-cipher=aes-128-icm rtcp-auth=hmac-sha1-80 enc.rtp_src_0 ! "
                                         "udpsink name=dst sync=false async=false")
                              .arg(source)
                              .arg(kPayloadType));
    if (!p)
        return nullptr;
    GstElement *enc = gst_bin_get_by_name(GST_BIN(p), "enc");
    GstBuffer *keyBuf = gst_buffer_new_memdup(key.constData(), gsize(key.size()));
    g_object_set(enc, "key", keyBuf, nullptr);
    gst_buffer_unref(keyBuf);
    gst_object_unref(enc);
    GstElement *dst = gst_bin_get_by_name(GST_BIN(p), "dst");
    gchar *host = g_inet_address_to_string(relayHost);
    g_object_set(dst, "socket", socket, "close-socket", FALSE, "host", host, "port", int(relayPort), nullptr);
    g_free(host);
    gst_object_unref(dst);
    volume = gst_bin_get_by_name(GST_BIN(p), "vol");
    gst_object_unref(volume); // the pipeline keeps it
    return p;
}

QString GstRtcEngine::Media::start(const Setup &s)
{
    key = s.key;
    relayPort = s.port;
    const QByteArray hostText = s.host.toUtf8();
    relayHost = g_inet_address_new_from_string(hostText.constData());
    if (!relayHost) {
        GResolver *resolver = g_resolver_get_default();
        GList *found = g_resolver_lookup_by_name(resolver, hostText.constData(), nullptr, nullptr);
        if (found) {
            relayHost = G_INET_ADDRESS(g_object_ref(found->data));
            g_resolver_free_addresses(found);
        }
        g_object_unref(resolver);
    }
    if (!relayHost)
        return QStringLiteral("找不到通话服务器");
    relay = g_inet_socket_address_new(relayHost, relayPort);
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

    // Without an output device the call still runs: what is heard goes nowhere.
    recv = buildReceive(s, true);
    if (recv && !play(recv) && !output && !s.nullOutput) {
        dispose(recv);
        speakerMissing = true;
        recv = buildReceive(s, false);
        if (recv && !play(recv))
            dispose(recv);
    }
    if (!recv)
        return QStringLiteral("语音引擎无法启动");
    // Without a microphone the call still runs: silence is sent.
    send = buildSend(s, true);
    if (send && !play(send) && s.toneHz <= 0) {
        dispose(send);
        micMissing = true;
        send = buildSend(s, false);
        if (send && !play(send))
            dispose(send);
    }
    if (!send)
        return QStringLiteral("语音引擎无法启动");
    return {};
}

void GstRtcEngine::Media::stop()
{
    volume = nullptr;
    dispose(send);
    dispose(recv);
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

// ---- The engine (UI thread) ----

GstRtcEngine::GstRtcEngine(RtcEngineOptions options, QObject *parent)
    : RtcEngine(parent)
    , m_options(std::move(options))
{
    // One worker: starts and stops run in the order they were asked for.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    m_joinRetry.setInterval(kJoinRetryMs);
    connect(&m_joinRetry, &QTimer::timeout, this, [this] { sendControl(char(relay::Kind::Join), m_joinToken.toUtf8()); });
    m_joinTimeout.setSingleShot(true);
    connect(&m_joinTimeout, &QTimer::timeout, this, [this] {
        if (m_state == State::joining)
            fail(QStringLiteral("timeout"));
    });
    connect(&m_silenceCheck, &QTimer::timeout, this, &GstRtcEngine::checkSilence);
}

GstRtcEngine::~GstRtcEngine()
{
    stopTimers();
    m_worker.waitForDone();
    // Stops the pipelines (also of a join still on its way): no streaming thread calls
    // back after this.
    if (m_pending)
        m_pending->stop();
    m_media.reset();
}

quint16 GstRtcEngine::localPort() const { return m_media ? m_media->localPort : 0; }

QCoro::Task<QString> GstRtcEngine::invoke(QString method, Json args)
{
    if (method == u"create")
        return create();
    if (method == u"join")
        return join(std::move(args));
    if (method == u"leave")
        return leave();
    if (method == u"destroy")
        return destroy();
    if (method == u"muteMic") {
        const auto it = args.find("mute");
        const bool mute = it != args.end() && it->is_boolean() && it->get<bool>();
        return [](QString r) -> QCoro::Task<QString> { co_return r; }(muteMic(mute));
    }
    return [](QString m) -> QCoro::Task<QString> { co_return QStringLiteral("不支持的操作：") + m; }(method);
}

QCoro::Task<QString> GstRtcEngine::create()
{
    QFuture<bool> init = QtConcurrent::run(&m_worker, [] { return gstReady(); });
    const bool ok = co_await init;
    if (!ok)
        co_return QStringLiteral("语音引擎无法启动");
    if (m_state == State::idle)
        m_state = State::created;
    co_return QString();
}

QCoro::Task<QString> GstRtcEngine::join(Json args)
{
    if (m_state == State::idle) {
        auto created = create();
        const QString error = co_await std::move(created);
        if (!error.isEmpty())
            co_return error;
    }
    if (m_media) {
        auto left = leave();
        co_await std::move(left);
    }
    const int generation = ++m_generation;
    QString host;
    quint16 port = 0;
    const auto server = args.find("gslbServer");
    if (server == args.end() || !server->is_string() ||
        !splitServer(json::toQString(server->get<std::string>()), host, port)) {
        fail(QStringLiteral("no_server"));
        co_return QString();
    }
    const QString token = json::str(args, "token");
    const std::optional<rtctoken::Claims> claims = rtctoken::read(token);
    if (!claims) {
        fail(QStringLiteral("bad_token"));
        co_return QString();
    }
    m_state = State::joining;
    Media::Setup setup{host, port, claims->srtpKey, m_options.toneHz, m_options.nullOutput, m_options.jitterMs};
    auto media = std::make_shared<Media>();
    media->output = m_options.output;
    QPointer<GstRtcEngine> self(this);
    GstRtcEngine *engine = this; // outlives the pipelines (the destructor stops them)
    media->control = [engine, generation](char kind, QByteArray payload) {
        QMetaObject::invokeMethod(
            engine, [engine, generation, kind, payload] { engine->onControl(generation, kind, payload); },
            Qt::QueuedConnection);
    };
    m_pending = media;
    QFuture<QString> started = QtConcurrent::run(&m_worker, [media, setup] { return media->start(setup); });
    const QString error = co_await started;
    if (!self)
        co_return QString();
    if (m_pending == media)
        m_pending.reset();
    if (generation != m_generation || !error.isEmpty()) {
        // Left meanwhile, or it could not start: the half-built media goes on the worker.
        m_worker.start([m = std::move(media)]() mutable { m.reset(); });
        if (generation == m_generation)
            m_state = State::created;
        co_return error;
    }
    m_media = media;
    m_joinToken = token;
    if (m_media->volume)
        g_object_set(m_media->volume, "mute", gboolean(m_muted), nullptr);
    if (m_media->micMissing)
        report(Json{{"type", "no_microphone"}});
    sendControl(char(relay::Kind::Join), token.toUtf8());
    m_joinRetry.start();
    m_joinTimeout.start(m_options.joinTimeoutMs);
    co_return QString();
}

QString GstRtcEngine::muteMic(bool mute)
{
    // The stream goes on: muted, the encoder sends silence, so nobody takes us for gone.
    m_muted = mute;
    if (m_media && m_media->volume)
        g_object_set(m_media->volume, "mute", gboolean(mute), nullptr);
    return {};
}

QCoro::Task<QString> GstRtcEngine::leave()
{
    stopTimers();
    ++m_generation; // events of this join are no longer wanted
    if (m_media) {
        if (m_state == State::joined || m_state == State::joining)
            sendControl(char(relay::Kind::Leave));
        std::shared_ptr<Media> media = std::move(m_media);
        m_media.reset();
        QFuture<void> stopped = QtConcurrent::run(&m_worker, [m = std::move(media)]() mutable { m.reset(); });
        co_await stopped;
    }
    if (m_state != State::idle)
        m_state = State::created;
    m_joinToken.clear();
    co_return QString();
}

QCoro::Task<QString> GstRtcEngine::destroy()
{
    auto left = leave();
    co_await std::move(left);
    m_state = State::idle;
    m_muted = false;
    co_return QString();
}

void GstRtcEngine::onControl(int generation, char kind, QByteArray payload)
{
    if (generation != m_generation || !m_media)
        return;
    switch (relay::Kind(kind)) {
    case relay::Kind::Accepted:
        if (m_state != State::joining)
            return;
        m_state = State::joined;
        m_joinRetry.stop();
        m_joinTimeout.stop();
        m_remoteLeft = false;
        m_media->lastMediaUs = g_get_monotonic_time();
        m_silenceCheck.start(std::clamp(m_options.silenceMs / 5, 20, 1000));
        report(Json{{"type", "join_ok"}});
        return;
    case relay::Kind::Refused:
        if (m_state == State::joining)
            fail(refusalCode(payload));
        return;
    case relay::Kind::PeerLeft:
        if (m_state == State::joined && !m_remoteLeft) {
            m_remoteLeft = true;
            report(Json{{"type", "remote_left"}});
        }
        return;
    default:
        return;
    }
}

void GstRtcEngine::checkSilence()
{
    if (m_state != State::joined || m_remoteLeft || !m_media)
        return;
    const gint64 quietUs = g_get_monotonic_time() - m_media->lastMediaUs.load();
    if (quietUs > gint64(m_options.silenceMs) * 1000) {
        m_remoteLeft = true;
        report(Json{{"type", "remote_left"}});
    }
}

void GstRtcEngine::sendControl(char kind, const QByteArray &payload)
{
    if (!m_media || !m_media->socket)
        return;
    const QByteArray p = relay::packet(relay::Kind(kind), payload);
    g_socket_send_to(m_media->socket, m_media->relay, p.constData(), gsize(p.size()), nullptr, nullptr);
}

void GstRtcEngine::fail(const QString &code)
{
    stopTimers();
    ++m_generation;
    m_state = State::created;
    m_joinToken.clear();
    if (m_media) {
        std::shared_ptr<Media> media = std::move(m_media);
        m_media.reset();
        m_worker.start([m = std::move(media)]() mutable { m.reset(); });
    }
    report(Json{{"type", "join_fail"}, {"code", json::toStd(code)}});
}

void GstRtcEngine::report(Json event)
{
    // Always after the current step: a "join" returns before its outcome is reported.
    QMetaObject::invokeMethod(this, [this, event] { emit this->event(event); }, Qt::QueuedConnection);
}

void GstRtcEngine::stopTimers()
{
    m_joinRetry.stop();
    m_joinTimeout.stop();
    m_silenceCheck.stop();
}
