// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include "platform/gst_init.h"
#include "platform/gst_rtc_media.h"

#include "platform/gst_rtc_engine.h"

#include "core/rtc/relay_protocol.h"
#include "platform/audio_input.h"
#include "utils/program_end.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

using rtcmedia::Device;
using rtcmedia::Media;

namespace {

constexpr int kJoinRetryMs = 300;
// What the program's end gives a device still opening on the worker.
constexpr int kEndStopMs = 500;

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

// A relay is one host: no group, broadcast or wildcard address.
bool relayAddress(const QHostAddress &a)
{
    return !a.isNull() && !a.isMulticast() && !a.isBroadcast() && a != QHostAddress::AnyIPv4 &&
           a != QHostAddress::AnyIPv6 && a != QHostAddress::Any;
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

} // namespace

RtcEngineOptions RtcEngineOptions::fromEnvironment()
{
    RtcEngineOptions o;
    o.toneHz = qEnvironmentVariableIntValue("JIXUN_RTC_TEST_SOURCE");
    if (o.toneHz <= 0 && qEnvironmentVariableIntValue("JIXUN_FAKE_MIC") == 1) {
        o.toneHz = FakeAudioInput::kToneHz;
        o.toneLevel = double(FakeAudioInput::kAmplitude) / 32767;
    }
    o.nullOutput = qEnvironmentVariable("JIXUN_RTC_TEST_SINK") == QLatin1String("null");
    return o;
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
    m_deviceRetry.setInterval(m_options.deviceRetryMs);
    connect(&m_deviceRetry, &QTimer::timeout, this, [this] { openDevices(false); });
}

GstRtcEngine::~GstRtcEngine()
{
    stopTimers();
    // A device's opening that waits for a silent sound server ends now.
    if (m_media)
        m_media->interrupt();
    if (m_pending)
        m_pending->interrupt();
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
    QFuture<bool> init = QtConcurrent::run(&m_worker, [] { return gstinit::ready(); });
    const bool ok = co_await init;
    if (!ok)
        co_return QStringLiteral("语音引擎无法启动");
    if (m_state == State::idle)
        m_state = State::created;
    co_return QString();
}

QCoro::Task<QString> GstRtcEngine::resolve(QString host)
{
    // A name is looked up on Qt's resolver threads, never on the engine's worker, and
    // given up after the time limit: "" when it did not resolve to a usable address.
    QHostAddress numeric;
    if (numeric.setAddress(host))
        co_return relayAddress(numeric) ? numeric.toString() : QString();
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> answer = promise->future();
    auto settle = [promise](const QString &address) {
        if (promise->future().isFinished())
            return;
        promise->addResult(address);
        promise->finish();
    };
    const int lookup = QHostInfo::lookupHost(host, this, [settle](const QHostInfo &info) {
        QString found;
        for (const QHostAddress &a : info.addresses())
            if (relayAddress(a)) {
                found = a.toString();
                if (a.protocol() == QAbstractSocket::IPv4Protocol)
                    break;
            }
        settle(found);
    });
    QTimer::singleShot(m_options.resolveTimeoutMs, this, [settle, lookup] {
        QHostInfo::abortHostLookup(lookup);
        settle(QString());
    });
    const QString address = co_await answer;
    co_return address;
}

QCoro::Task<QString> GstRtcEngine::join(Json args)
{
    if (m_state == State::idle) {
        auto created = create();
        const QString error = co_await std::move(created);
        if (!error.isEmpty())
            co_return error;
    }
    QPointer<GstRtcEngine> self(this);
    if (m_media) {
        auto left = leave();
        co_await std::move(left);
        if (!self)
            co_return QString();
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
    auto resolving = resolve(host);
    const QString address = co_await std::move(resolving);
    if (!self || generation != m_generation)
        co_return QString(); // left meanwhile
    if (address.isEmpty()) {
        m_state = State::created;
        co_return QStringLiteral("找不到通话服务器");
    }
    rtcmedia::Setup setup{address,           port,
                          claims->srtpKey,   m_options.toneHz,
                          m_options.toneLevel, m_options.nullOutput,
                          m_options.jitterMs, m_options.microphone,
                          m_options.speaker};
    auto media = std::make_shared<Media>();
    media->output = m_options.output;
    GstRtcEngine *engine = this; // outlives the pipelines (the destructor stops them)
    media->control = [engine, generation](char kind, QByteArray payload) {
        QMetaObject::invokeMethod(
            engine, [engine, generation, kind, payload] { engine->onControl(generation, kind, payload); },
            Qt::QueuedConnection);
    };
    media->deviceLost = [engine, generation](Device d) {
        QMetaObject::invokeMethod(
            engine, [engine, generation, d] { engine->onDeviceLost(generation, d == Device::microphone); },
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
    m_media->setMuted(m_muted);
    sendControl(char(relay::Kind::Join), token.toUtf8());
    m_joinRetry.start();
    m_joinTimeout.start(m_options.joinTimeoutMs);
    // The devices after the join went out: a slow or absent sound server delays nothing.
    m_micMissing = m_media->usesDevice(Device::microphone);
    m_speakerMissing = m_media->usesDevice(Device::speaker);
    openDevices(true);
    co_return QString();
}

QString GstRtcEngine::muteMic(bool mute)
{
    // The stream goes on: muted, the encoder sends silence, so nobody takes us for gone.
    m_muted = mute;
    if (m_media)
        m_media->setMuted(mute);
    return {};
}

QCoro::Task<QString> GstRtcEngine::leave()
{
    stopTimers();
    ++m_generation; // events of this join are no longer wanted
    m_micMissing = m_speakerMissing = false;
    if (m_media) {
        if (m_state == State::joined || m_state == State::joining)
            sendControl(char(relay::Kind::Leave));
        std::shared_ptr<Media> media = std::move(m_media);
        m_media.reset();
        media->interrupt(); // the worker may be waiting for the sound server
        // At the program's end no turn follows to finish the stop on the worker, and the
        // pipelines must not run on while the program's globals go: they stop here.
        if (programend::ending()) {
            media.reset();
            m_worker.waitForDone(kEndStopMs);
        } else {
            QFuture<void> stopped = QtConcurrent::run(&m_worker, [m = std::move(media)]() mutable { m.reset(); });
            co_await stopped;
        }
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
    if (m_media)
        m_media->sendControl(relay::packet(relay::Kind(kind), payload));
}

void GstRtcEngine::onDeviceLost(int generation, bool microphone)
{
    if (generation != m_generation || !m_media)
        return;
    // The call and its stream go on: the mixer sends silence, what is heard goes nowhere.
    qInfo().noquote() << "[RTC]" << (microphone ? "麦克风" : "扬声器") << "已断开，通话继续";
    bool &missing = microphone ? m_micMissing : m_speakerMissing;
    if (!missing && microphone)
        report(Json{{"type", "no_microphone"}});
    missing = true;
    m_worker.start([media = m_media, microphone] { media->stopDevice(microphone ? Device::microphone : Device::speaker); });
    m_deviceRetry.start();
}

QCoro::Task<void> GstRtcEngine::openDevices(bool first)
{
    if (m_retrying || !m_media || !(m_micMissing || m_speakerMissing)) {
        if (!m_micMissing && !m_speakerMissing)
            m_deviceRetry.stop();
        co_return;
    }
    m_retrying = true;
    const int generation = m_generation;
    std::shared_ptr<Media> media = m_media;
    const bool mic = m_micMissing, speaker = m_speakerMissing;
    QPointer<GstRtcEngine> self(this);
    QFuture<std::pair<bool, bool>> tried = QtConcurrent::run(&m_worker, [media, mic, speaker] {
        return std::pair{mic && media->startDevice(Device::microphone), speaker && media->startDevice(Device::speaker)};
    });
    const auto [micBack, speakerBack] = co_await tried;
    if (!self)
        co_return;
    m_retrying = false;
    if (generation != m_generation || media != m_media)
        co_return;
    if (micBack) {
        m_micMissing = false;
        if (!first) {
            qInfo().noquote() << "[RTC] 麦克风已恢复";
            report(Json{{"type", "microphone_back"}});
        }
    }
    if (speakerBack) {
        m_speakerMissing = false;
        if (!first)
            qInfo().noquote() << "[RTC] 扬声器已恢复";
    }
    // Without a microphone the call still runs: silence is sent.
    if (first && m_micMissing)
        report(Json{{"type", "no_microphone"}});
    if (!m_micMissing && !m_speakerMissing)
        m_deviceRetry.stop();
    else if (!m_deviceRetry.isActive())
        m_deviceRetry.start();
}

void GstRtcEngine::fail(const QString &code)
{
    stopTimers();
    m_micMissing = m_speakerMissing = false;
    ++m_generation;
    m_state = State::created;
    m_joinToken.clear();
    if (m_media) {
        std::shared_ptr<Media> media = std::move(m_media);
        m_media.reset();
        media->interrupt();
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
    m_deviceRetry.stop();
    m_joinRetry.stop();
    m_joinTimeout.stop();
    m_silenceCheck.stop();
}
