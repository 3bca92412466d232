#include "platform/pulse_link.h"

#include <QDebug>
#include <algorithm>

namespace rtcmedia {

namespace {

uint32_t bytesFor(const pa_sample_spec &spec, int ms)
{
    return uint32_t(pa_usec_to_bytes(pa_usec_t(ms) * PA_USEC_PER_MSEC, &spec));
}

// Holds the link's lock unless the caller is the link's own thread (its callbacks run
// with the lock held).
class Locked
{
public:
    explicit Locked(pa_threaded_mainloop *loop)
        : m_loop(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop)
    {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~Locked()
    {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

void release(pa_stream *&s)
{
    if (!s)
        return;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_moved_callback(s, nullptr, nullptr);
    pa_stream_set_suspended_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
    s = nullptr;
}

} // namespace

PulseLink::PulseLink(int rate, int channels)
    : m_spec{PA_SAMPLE_S16LE, uint32_t(rate), uint8_t(channels)}
    , m_loop(pa_threaded_mainloop_new())
    , m_api(m_loop ? pa_threaded_mainloop_get_api(m_loop) : nullptr)
    , m_clock(rate)
{
}

PulseLink::~PulseLink()
{
    stop();
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

pa_usec_t PulseLink::nowUs() { return pa_rtclock_now(); }

bool PulseLink::start()
{
    if (!m_loop)
        return false;
    if (m_running)
        return true;
    pa_threaded_mainloop_set_name(m_loop, "call-audio");
    m_running = pa_threaded_mainloop_start(m_loop) >= 0;
    return m_running;
}

void PulseLink::stop()
{
    if (!m_loop)
        return;
    {
        Locked lock(m_loop);
        m_interrupted = true;
        if (m_timer) {
            m_api->time_free(m_timer);
            m_timer = nullptr;
        }
        release(m_record);
        release(m_playback);
        dropContext();
        pa_threaded_mainloop_signal(m_loop, 0);
        std::lock_guard guard(m_playLock);
        m_speakerOpen = false;
    }
    if (m_running) {
        pa_threaded_mainloop_stop(m_loop);
        m_running = false;
    }
}

void PulseLink::interrupt()
{
    if (!m_loop)
        return;
    Locked lock(m_loop);
    m_interrupted = true;
    pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseLink::onDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *link = static_cast<PulseLink *>(self);
    link->m_deadlinePassed = true;
    pa_threaded_mainloop_signal(link->m_loop, 0);
}

bool PulseLink::waitUntil(pa_usec_t deadline, const std::function<bool()> &done)
{
    // Woken by the server's answers (state callbacks), the deadline's timer or `interrupt`.
    m_deadlinePassed = false;
    struct timeval tv;
    pa_gettimeofday(&tv);
    const pa_usec_t now = nowUs();
    pa_timeval_add(&tv, deadline > now ? deadline - now : 0);
    pa_time_event *timer = m_api->time_new(m_api, &tv, onDeadline, this);
    while (!done() && !m_interrupted && !m_deadlinePassed)
        pa_threaded_mainloop_wait(m_loop);
    m_api->time_free(timer);
    return done();
}

void PulseLink::onContextState(pa_context *c, void *self)
{
    auto *link = static_cast<PulseLink *>(self);
    pa_threaded_mainloop_signal(link->m_loop, 0);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        return;
    // The server went away: whatever was open is lost (said once per opening).
    if (link->m_record)
        link->lost(Device::microphone);
    if (link->m_playback)
        link->lost(Device::speaker);
}

void PulseLink::onStreamState(pa_stream *s, void *self)
{
    auto *link = static_cast<PulseLink *>(self);
    pa_threaded_mainloop_signal(link->m_loop, 0);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        return;
    if (s == link->m_record)
        link->lost(Device::microphone);
    else if (s == link->m_playback)
        link->lost(Device::speaker);
}

void PulseLink::lost(Device d)
{
    if (onLost)
        onLost(d);
}

void PulseLink::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseLink::connectContext(pa_usec_t deadline)
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    if (m_context && !m_record && !m_playback)
        dropContext(); // failed, or still not answering: start afresh
    if (m_context)
        return false; // a dead server's streams are still to be closed
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "霁讯");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    m_context = pa_context_new_with_proplist(m_api, "霁讯", props);
    pa_proplist_free(props);
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    const bool ready = waitUntil(deadline, [this] {
        const pa_context_state_t st = pa_context_get_state(m_context);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    }) && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (!ready)
        dropContext();
    return ready;
}

bool PulseLink::openDevice(Device d, const QString &name, int timeoutMs)
{
    if (!m_loop || !m_running)
        return false;
    Locked lock(m_loop);
    pa_stream *&slot = d == Device::microphone ? m_record : m_playback;
    if (slot)
        return true;
    m_failure = Failure::noServer;
    if (m_interrupted)
        return false;
    const pa_usec_t deadline = nowUs() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC;
    if (!connectContext(deadline))
        return false;
    const bool mic = d == Device::microphone;
    pa_stream *s = pa_stream_new(m_context, mic ? "麦克风" : "扬声器", &m_spec, nullptr);
    if (!s)
        return false;
    pa_stream_set_state_callback(s, onStreamState, this);
    const QByteArray device = name.toUtf8();
    const char *dev = device.isEmpty() ? nullptr : device.constData();
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    // The server sizes the device's buffer from what is asked: the microphone hands over a
    // fragment at a time, the speaker is asked for more a fragment at a time (each message
    // wakes this thread), with about (tlength - 2 fragments) / 2 in the device. What the
    // speaker holds is set by what is written (see `handOver`): it starts once it holds
    // the cushion and the fragment that comes next (so that a fragment that comes late by
    // up to the cushion finds it still playing), and starts so again after running dry.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
    int rc;
    if (mic) {
        // A new stream: its positions count from zero, on a line laid by its first delivery.
        m_clock = CaptureClock(int(m_spec.rate));
        pa_stream_set_read_callback(s, onRead, this);
        pa_stream_set_moved_callback(s, onRecordMoved, this);
        pa_stream_set_suspended_callback(s, onRecordMoved, this);
        attr.fragsize = bytesFor(m_spec, timing.fragmentMs);
        rc = pa_stream_connect_record(s, dev, &attr, flags);
    } else {
        attr.tlength = bytesFor(m_spec, timing.cushionMs + 4 * timing.fragmentMs);
        attr.minreq = bytesFor(m_spec, timing.fragmentMs);
        attr.prebuf = bytesFor(m_spec, timing.cushionMs + timing.fragmentMs);
        attr.maxlength = attr.tlength * 2;
        pa_stream_set_write_callback(s, onWritable, this);
        rc = pa_stream_connect_playback(s, dev, &attr, flags, nullptr, nullptr);
    }
    const bool ready = rc >= 0 && waitUntil(deadline, [s] {
        const pa_stream_state_t st = pa_stream_get_state(s);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    }) && pa_stream_get_state(s) == PA_STREAM_READY;
    if (!ready) {
        // The server answered the stream: it has no such device, or will not let us use it.
        const int error = pa_context_errno(m_context);
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
            m_failure = error == PA_ERR_ACCESS ? Failure::refused : Failure::noDevice;
        release(s);
        if (!m_record && !m_playback && pa_context_get_state(m_context) != PA_CONTEXT_READY)
            dropContext();
        return false;
    }
    slot = s;
    m_failure = Failure::none;
    if (!mic) {
        std::lock_guard guard(m_playLock);
        m_speakerOpen = true;
        m_toPlay.clear();
    }
    return true;
}

void PulseLink::closeDevice(Device d)
{
    if (!m_loop)
        return;
    Locked lock(m_loop);
    if (d == Device::speaker) {
        std::lock_guard guard(m_playLock);
        m_speakerOpen = false;
        m_toPlay.clear();
    }
    release(d == Device::microphone ? m_record : m_playback);
    // A server that went away is left: the next opening connects again.
    if (!m_record && !m_playback && m_context && pa_context_get_state(m_context) != PA_CONTEXT_READY)
        dropContext();
}

void PulseLink::onRead(pa_stream *s, size_t, void *self)
{
    auto *link = static_cast<PulseLink *>(self);
    // Read from the stream that delivers: its first samples may come before `openDevice`
    // has taken it for ready. Each piece is timed by its position in the stream, whatever
    // its size (a device may hand over seconds at once).
    const size_t frameBytes = pa_frame_size(&link->m_spec);
    const qint64 now = qint64(nowUs());
    while (pa_stream_readable_size(s) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            return;
        const qint64 position = link->m_clock.position();
        link->m_clock.deliver(qint64(bytes / frameBytes), now);
        // A hole (no data) moves the position on: the reader sees the gap.
        if (data && link->onRecorded)
            link->onRecorded(static_cast<const char *>(data), bytes - bytes % frameBytes, position);
        pa_stream_drop(s);
    }
    link->handOver();
}

void PulseLink::onRecordMoved(pa_stream *s, void *self)
{
    // Another device (or the same one back from a suspend) goes on from the next delivery
    // with a timing of its own: its first samples are taken as heard as they come.
    auto *link = static_cast<PulseLink *>(self);
    if (s == link->m_record && !pa_stream_is_suspended(s))
        link->m_clock.restart();
}

void PulseLink::play(const char *data, size_t bytes)
{
    std::lock_guard guard(m_playLock);
    if (!m_speakerOpen)
        return;
    // Bounded: a link thread that stands still keeps no more than a second.
    if (m_toPlay.size() + qsizetype(bytes) > qsizetype(bytesFor(m_spec, 1000)))
        m_toPlay.clear();
    m_toPlay.append(data, qsizetype(bytes));
}

void PulseLink::handOver()
{
    QByteArray pcm;
    {
        std::lock_guard guard(m_playLock);
        pcm.swap(m_toPlay);
    }
    if (pcm.isEmpty() || !m_playback || pa_stream_get_state(m_playback) != PA_STREAM_READY)
        return;
    const pa_buffer_attr *attr = pa_stream_get_buffer_attr(m_playback);
    const size_t piece = bytesFor(m_spec, timing.fragmentMs);
    const size_t cushion = bytesFor(m_spec, timing.cushionMs);
    for (qsizetype at = 0; at < pcm.size(); at += qsizetype(piece)) {
        // What the speaker holds, as far as the server has told: it tells a fragment at a
        // time, so this errs long by less than a fragment. Steadily, a fragment comes when
        // the speaker is down to its cushion. Holding a fragment more than that for a
        // second (after a burst from the network) or two fragments more at any time, a
        // fragment is dropped: the delay comes back to what the cushion costs.
        // Never more than the server asked for: the room it tells stops at zero, so what
        // goes beyond it is not counted as held. Writing past it into a device that takes
        // what it plays in large blocks (an idle null sink), or into a server that stood
        // still, queued seconds of what came meanwhile, silence included, and the speaker
        // played it late long after the server was back.
        const size_t room = pa_stream_writable_size(m_playback);
        if (room == size_t(-1) || !attr)
            return;
        const size_t held = attr->tlength > room ? attr->tlength - room : 0;
        m_heldOver = held >= cushion + piece ? m_heldOver + 1 : 0;
        const size_t n = std::min(piece, size_t(pcm.size() - at));
        if (room < n || held >= cushion + 3 * piece || m_heldOver >= 1000 / timing.fragmentMs) {
            m_heldOver = 0;
            continue;
        }
        pa_stream_write(m_playback, pcm.constData() + at, n, nullptr, 0, PA_SEEK_RELATIVE);
    }
}

void PulseLink::onWritable(pa_stream *, size_t, void *self) { static_cast<PulseLink *>(self)->handOver(); }

void PulseLink::setTimer(std::function<void()> fire)
{
    Locked lock(m_loop);
    m_fire = std::move(fire);
}

void PulseLink::onTimer(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *link = static_cast<PulseLink *>(self);
    link->handOver();
    if (link->m_fire)
        link->m_fire();
}

void PulseLink::armTimer(pa_usec_t atUs)
{
    if (!m_loop)
        return;
    Locked lock(m_loop);
    if (!m_running)
        return;
    // The main loop takes wall-clock times and turns them into its own clock's at once.
    struct timeval tv;
    pa_gettimeofday(&tv);
    const pa_usec_t now = nowUs();
    pa_timeval_add(&tv, atUs > now ? atUs - now : 0);
    if (m_timer)
        m_api->time_restart(m_timer, &tv);
    else
        m_timer = m_api->time_new(m_api, &tv, onTimer, this);
}

} // namespace rtcmedia
