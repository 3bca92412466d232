#pragma once
// One call's link to the sound server (PulseAudio's native protocol, which PipeWire
// serves too): a thread of its own, the microphone's record stream and the speaker's
// playback stream, and timers for whoever needs to act at a moment (the send side's
// pacing). Everything a call does with sound and time happens on this one thread, so a
// call costs a handful of wake-ups per frame instead of one per element of a pipeline.
//
// Threads: `openDevice`/`closeDevice` on the caller's (the engine's worker), which waits
// for the server's answer up to a time limit (or until `interrupt`); `play` from any
// thread; the callbacks on the link's thread.
#include <pulse/pulseaudio.h>

#include "platform/capture_clock.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

namespace rtcmedia {

enum class Device { microphone, speaker };

class PulseLink
{
public:
    // Both devices carry 16-bit samples at `rate` with `channels` interleaved.
    explicit PulseLink(int rate = 48000, int channels = 1);
    ~PulseLink();
    PulseLink(const PulseLink &) = delete;
    PulseLink &operator=(const PulseLink &) = delete;

    // The thread runs from here on, with or without a sound server.
    bool start();
    // Stops the thread after closing the devices; no callback runs after it returns.
    void stop();

    // Opens a device (its name on the server; empty: the default). Waits up to
    // `timeoutMs` for the server; false when it is not there, refuses or does not answer
    // (`lastError` says which).
    bool openDevice(Device d, const QString &name, int timeoutMs);
    enum class Failure { none, noServer, noDevice, refused };
    Failure lastError() const { return m_failure; }
    void closeDevice(Device d);
    bool deviceOpen(Device d) const { return (d == Device::microphone ? m_record : m_playback) != nullptr; }
    // Ends any wait of `openDevice` now (a hang-up does not wait for a silent server).
    void interrupt();

    // Queues samples for the speaker (any thread, never waits for the link). They are
    // handed over at the link thread's next turn (it runs at least once a fragment), so
    // the receiving thread does not wake it. While the speaker already holds well beyond
    // its cushion (after a burst from the network), or holds all the server takes, they
    // are dropped, so the delay comes back.
    void play(const char *data, size_t bytes);

    // On the link's thread: when the microphone's samples were heard, by their position in
    // its stream (see `onRecorded`), whatever the size of the pieces they came in. The line
    // is laid again when the stream moves to another device or resumes after a suspend.
    const CaptureClock &recordClock() const { return m_clock; }

    // A timer on the link's thread: `fire` runs at `atUs` (the link's clock, `nowUs`).
    void setTimer(std::function<void()> fire);
    void armTimer(pa_usec_t atUs);
    static pa_usec_t nowUs();

    // On the link's thread: the microphone's samples, the first one's position in its
    // stream (frames since it opened; a gap the server left is a jump), and a device that
    // failed (the server gone, the device removed) once per opening.
    std::function<void(const char *data, size_t bytes, qint64 position)> onRecorded;
    std::function<void(Device d)> onLost;

    struct Timing {
        int fragmentMs = 40; // the microphone hands over samples, the speaker asks, this often
        int cushionMs = 40;  // the speaker plays (again) once it holds this much
    };
    Timing timing;

private:
    // Under the lock.
    bool connectContext(pa_usec_t deadline);
    bool waitUntil(pa_usec_t deadline, const std::function<bool()> &done);
    void dropContext();
    void lost(Device d);
    static void onContextState(pa_context *c, void *self);
    static void onStreamState(pa_stream *s, void *self);
    void handOver();
    static void onRead(pa_stream *s, size_t bytes, void *self);
    static void onRecordMoved(pa_stream *s, void *self);
    static void onWritable(pa_stream *s, size_t bytes, void *self);
    static void onDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void onTimer(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);

    pa_sample_spec m_spec;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_record = nullptr;
    pa_stream *m_playback = nullptr;
    pa_time_event *m_timer = nullptr;
    std::function<void()> m_fire;
    CaptureClock m_clock; // the link thread's
    Failure m_failure = Failure::none;
    std::mutex m_playLock; // guards the two below, apart from the link's lock
    QByteArray m_toPlay;
    bool m_speakerOpen = false;
    int m_heldOver = 0; // fragments handed over in a row with the speaker beyond its cushion
    bool m_running = false;
    bool m_interrupted = false;
    bool m_deadlinePassed = false;
};

} // namespace rtcmedia
