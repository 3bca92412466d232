#pragma once
// The media of one joined call, for the GStreamer voice engine only (it brings GStreamer's
// headers along). Four pipelines, so that a device coming and going never touches the
// stream:
// - send: the microphone's samples (or a test tone) → a live mixer that runs on the clock
//   and fills every gap with silence → volume (mute) → Opus → RTP → SRTP → UDP;
// - receive: UDP → SRTP → jitter buffer → Opus with loss concealment → 48 kHz mono;
// - capture: the sound server's microphone → the send pipeline, re-timed there so that a
//   source delivering in bursts (or not at all) leaves a steady stream;
// - playback: what was received → the sound server's speaker.
// Built, started and stopped on the engine's worker thread; the callbacks run on streaming
// threads.

// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include <gio/gio.h>
#include <gst/gst.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

namespace rtcmedia {

enum class Device { microphone, speaker };

struct Setup {
    QString host; // a numeric address (resolved before)
    quint16 port = 0;
    QByteArray key;
    int toneHz = 0;          // above 0: a sine instead of the microphone
    bool nullOutput = false; // what is heard goes nowhere
    int jitterMs = 40;
    QString microphone; // the sound server's device names; empty: its defaults
    QString speaker;
};

struct Media {
    ~Media() { stop(); }

    // The socket and the send and receive pipelines (the devices are started apart). ""
    // when the call can run, else the error text.
    QString start(const Setup &s);
    void stop();
    // (Re)starts a device's pipeline; true when it runs. Worker thread.
    bool startDevice(Device d);
    void stopDevice(Device d);
    bool deviceRunning(Device d) const { return (d == Device::microphone ? capture : playback) != nullptr; }
    // The devices this call uses (none with a test tone or an output callback).
    bool usesDevice(Device d) const;
    bool fromRelay(GSocketAddress *from) const;
    void setMuted(bool muted);
    void sendControl(const QByteArray &packet) const;

    // Streaming threads: the relay's control packets, what is heard (when the engine was
    // given an output), a device that failed (once per start of its pipeline).
    std::function<void(char kind, QByteArray payload)> control;
    std::function<void(const QByteArray &pcm)> output;
    std::function<void(Device d)> deviceLost;

    Setup setup;
    GSocket *socket = nullptr;
    GInetAddress *relayHost = nullptr;
    GSocketAddress *relay = nullptr;
    quint16 localPort = 0;
    std::atomic<gint64> lastMediaUs{0};

    // For the pipelines' callbacks.
    void pushMicrophone(GstBuffer *buffer);
    void pushHeard(GstBuffer *buffer);
    void lost(Device d);
    bool isLost(Device d) const { return d == Device::microphone ? micLost : speakerLost; }
    bool retrying(Device d) const { return d == Device::microphone ? micStarting : speakerStarting; }

private:
    GstElement *buildReceive();
    GstElement *buildSend();

    GstElement *recv = nullptr;
    GstElement *send = nullptr;
    GstElement *capture = nullptr;
    GstElement *playback = nullptr;
    GstElement *volume = nullptr;
    GstElement *micIn = nullptr; // the send pipeline's appsrc (none with a tone)
    GstClockTime nextMicPts = GST_CLOCK_TIME_NONE;
    std::mutex playbackLock; // the receive thread pushes while the worker swaps `speakerIn`
    GstElement *speakerIn = nullptr;
    std::atomic<bool> micStarting{false};
    std::atomic<bool> speakerStarting{false};
    std::atomic<bool> micLost{false};
    std::atomic<bool> speakerLost{false};
};

} // namespace rtcmedia
