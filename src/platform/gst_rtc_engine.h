#pragma once
// The voice engine on GStreamer. Sending: microphone → 48 kHz mono → Opus (voice, 40 ms
// frames) → RTP → SRTP → UDP to the channel relay. Receiving, on the same UDP
// socket: SRTP → Opus decode with loss concealment → the default output, whose buffer is
// the cushion against jitter.
// The devices are reached through the sound server's client library (pulse_link.h).
// The relay's control packets (relay_protocol.h) share the socket. Media runs on
// GStreamer's threads and pipelines are started and stopped on one worker thread; the
// relay's name is resolved (with a time limit) before the worker is asked, so a hang-up
// never waits behind a lookup; the UI thread only sends small datagrams and handles events.
// The devices come and go without ending the call: a missing microphone sends silence
// ("no_microphone", then "microphone_back" once it is picked up again), a missing speaker
// plays to nobody; both are tried again twice a second.
#include "platform/rtc_engine.h"

#include <QThreadPool>
#include <QTimer>
#include <optional>
#include <functional>
#include <memory>

struct RtcEngineOptions {
    int toneHz = 0;          // above 0: a sine of that frequency instead of the microphone
    double toneLevel = 0.8;  // its peak, of full scale
    bool nullOutput = false; // throw away what is heard instead of playing it
    // Receives what would be played (48 kHz mono signed 16-bit), on a streaming thread.
    std::function<void(const QByteArray &pcm)> output;
    int joinTimeoutMs = 5000; // no answer from the relay: "join_fail" "timeout"
    int silenceMs = 10000;    // nothing from the channel: "remote_left"
    int jitterMs = 40;        // what the speaker holds before it plays (its jitter cushion)
    int resolveTimeoutMs = 3000; // a relay name that does not resolve in time: no call
    // A lost device is tried again this often: a sound server that comes back is heard
    // within a second (a try while it is away costs a failed connection).
    int deviceRetryMs = 500;
    // The sound server's devices by name; empty: the server's defaults.
    QString microphone;
    QString speaker;
    // JIXUN_RTC_TEST_SOURCE=<Hz> replaces the microphone by a tone, JIXUN_RTC_TEST_SINK=null
    // the output by nothing (machines without audio devices, CI). The stand-in microphone of
    // the voice recorder (JIXUN_FAKE_MIC=1) stands in here too, with its tone.
    static RtcEngineOptions fromEnvironment();
};

namespace rtcmedia {
struct Media;
}

class GstRtcEngine : public RtcEngine
{
    Q_OBJECT
public:
    explicit GstRtcEngine(RtcEngineOptions options = RtcEngineOptions::fromEnvironment(), QObject *parent = nullptr);
    ~GstRtcEngine() override;

    QCoro::Task<QString> invoke(QString method, Json args) override;

    // The local UDP port of the joined call (0 when none); for tests.
    quint16 localPort() const;
    bool joined() const { return m_state == State::joined; }

private:
    enum class State { idle, created, joining, joined };

    QCoro::Task<QString> create();
    QCoro::Task<QString> join(Json args);
    QCoro::Task<QString> leave();
    QCoro::Task<QString> destroy();
    QString muteMic(bool mute);
    QCoro::Task<QString> resolve(QString host);
    void onControl(int generation, char kind, QByteArray payload);
    void onDeviceLost(int generation, bool microphone);
    // Starts the devices still missing; `first` at the join (a missing microphone is then
    // reported, a device picked up later is reported back).
    QCoro::Task<void> openDevices(bool first);
    void sendControl(char kind, const QByteArray &payload = {});
    void fail(const QString &code);
    void report(Json event);
    void checkSilence();
    void stopTimers();

    RtcEngineOptions m_options;
    QThreadPool m_worker;
    State m_state = State::idle;
    std::shared_ptr<rtcmedia::Media> m_media;
    std::shared_ptr<rtcmedia::Media> m_pending; // a join whose media is being started
    int m_generation = 0;
    QString m_joinToken; // repeated until the relay answers
    bool m_muted = false;
    bool m_remoteLeft = false;
    bool m_micMissing = false;
    bool m_speakerMissing = false;
    bool m_retrying = false;
    QTimer m_joinRetry;
    QTimer m_deviceRetry;
    QTimer m_joinTimeout;
    QTimer m_silenceCheck;
};
