#pragma once
// The media of one joined call, for the GStreamer voice engine only (it brings GStreamer's
// headers along):
// - send: the microphone's samples (or a test tone) are paced into 40 ms frames on the
//   call's sound thread (`PulseLink`), which fills every gap with silence and spreads a
//   burst out at the clock's pace, then pushed through Opus → RTP → SRTP → UDP on that
//   same thread (no thread of the pipeline's own: a frame costs one wake-up);
// - receive: UDP → SRTP → Opus with loss concealment → 48 kHz mono, decoded as packets
//   come, then to the speaker's stream (whose buffer is the cushion against jitter), to
//   the output callback, or nowhere;
// - the devices (the sound server's microphone and speaker) come and go without touching
//   the stream.
// Built, started and stopped on the engine's worker thread; the callbacks run on the
// sound thread and the receive pipeline's streaming threads.

// GLib's headers use "signals" as a name: they come before Qt defines it as a keyword.
#include <gio/gio.h>
#include <gst/gst.h>

#include "platform/pulse_link.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace rtcmedia {

struct Setup {
    QString host; // a numeric address (resolved before)
    quint16 port = 0;
    QByteArray key;
    int toneHz = 0;          // above 0: a sine instead of the microphone
    double toneLevel = 0.8;  // its peak, of full scale
    bool nullOutput = false; // what is heard goes nowhere
    int jitterMs = 40; // what the speaker holds before it plays (again)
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
    bool deviceRunning(Device d) const { return link.deviceOpen(d); }
    // Ends a device's opening that waits for a silent sound server (any thread).
    void interrupt() { link.interrupt(); }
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
    void pushHeard(GstBuffer *buffer);
    static GstPadProbeReturn onDepayIn(GstPad *pad, GstPadProbeInfo *info, gpointer data);
    // The receive thread's, before the decoder: whether a media packet of stream `ssrc`
    // may reach it; the relay said the peer left.
    bool admitStream(guint32 ssrc);
    void peerLeft();

private:
    GstElement *buildReceive();
    GstElement *buildSend();
    bool beginFeed();
    // The sound thread's: samples in, frames out.
    void recorded(const char *data, size_t bytes, qint64 position);
    void dropQueued(size_t samples);
    void dropStale(pa_usec_t now);
    qint64 headTime() const; // when the first sample not sent was heard
    void pump();
    void sendFrame(const qint16 *samples); // a whole frame
    void lost(Device d);

    struct ReceiveOrder {
        bool started = false;
        guint32 ssrc = 0;
        guint16 lastSeq = 0;
        GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    };
    ReceiveOrder order; // the receive thread's

    // The peer's stream: the decoder sets up a stream (keys, replay window) for every new
    // SSRC it is handed, and keeps it, so it is handed only the one whose packets
    // authenticate. Until that is known (or once it has fallen quiet) new SSRCs are tried,
    // a bounded number of them in the decoder at a time.
    struct PeerStream {
        bool known = false;
        guint32 ssrc = 0;
        gint64 lastUs = 0; // its last packet that authenticated
        int tried = 0;     // other streams handed to the decoder
    };
    PeerStream peer; // the receive thread's
    GstElement *decoder = nullptr;

    PulseLink link;
    GstElement *recv = nullptr;
    GstElement *send = nullptr;
    GstPad *feed = nullptr; // ours, linked to the encoder
    std::atomic<bool> muted{false};
    // The microphone's samples not sent yet (from `fifoHead` on, at `fifoHeadPosition` in
    // its stream).
    std::vector<qint16> fifo;
    size_t fifoHead = 0;
    qint64 fifoHeadPosition = 0;
    pa_usec_t due = 0;     // when the next frame is due on the sound thread's clock
    quint64 frames = 0;    // sent so far; a frame's time stamp
    double tonePhase = 0;
    std::atomic<bool> micLost{false};
    std::atomic<bool> speakerLost{false};
};

} // namespace rtcmedia
