#include "platform/pulse_audio_input.h"

#include "platform/media_module.h"
#include "platform/pulse_link.h"
#include "utils/worker_pools.h"

#include <QThreadPool>
#include <algorithm>
#include <limits>
#include <mutex>

using rtcmedia::PulseLink;

namespace {

const mediamodule::Provider<AudioInput> provider([]() -> std::unique_ptr<AudioInput> {
    return std::make_unique<PulseAudioInput>();
});

// How long the opening waits for the sound server.
constexpr int kOpenTimeoutMs = 3000;
// Samples handed over ahead of their time go out this much at a time.
constexpr qint64 kStepUs = 20'000;
// The time between the start and the device's first samples (its opening), and between its
// last ones and the stop (on their way), is silence in the clip, up to these: the clip is
// as long as the hold.
constexpr qint64 kLeadUs = 1'000'000;
constexpr qint64 kTailUs = 200'000;

// Where the microphone opens and closes, one recording after the other.
QThreadPool *capturePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        workerpools::add(p, workerpools::Queued::Finish);
        return p;
    }();
    return pool;
}

} // namespace

// One recording's capture, shared by the input (the window's thread), the worker that
// opens and closes it and the link's thread that delivers.
struct PulseAudioInput::Session {
    Session(quint64 id, int rate, int channels)
        : id(id)
        , rate(rate)
        , frameBytes(2 * channels)
        , clock(rate)
        , link(rate, channels)
    {
    }

    // The link's thread: a piece of the stream at `position`.
    void take(const char *data, size_t bytes, qint64 position)
    {
        std::lock_guard guard(lock);
        clock = link.recordClock();
        const qint64 frames = qint64(bytes) / frameBytes;
        if (position != aheadPosition + ahead.size() / frameBytes) {
            // A gap the server left, or the first piece: heard from here on.
            ahead.clear();
            aheadPosition = position;
        }
        ahead.append(data, frames * frameBytes);
        releaseLocked(qint64(PulseLink::nowUs()));
    }

    // What was heard by `nowUs` (and before the stop) goes to the window's thread.
    void releaseLocked(qint64 nowUs)
    {
        if (ahead.isEmpty() || !clock.anchored())
            return;
        const qint64 until = std::min(nowUs, stopAtUs);
        const qint64 due =
            std::clamp<qint64>(clock.positionAt(until) + 1 - aheadPosition, 0, ahead.size() / frameBytes);
        if (due > 0) {
            if (!begun) {
                begun = true;
                silence(clock.timeOf(aheadPosition) - startUs, kLeadUs);
            }
            heard.append(ahead.constData(), due * frameBytes);
            ahead.remove(0, due * frameBytes);
            aheadPosition += due;
        }
        if (!heard.isEmpty() && receiver && !posted) {
            posted = true;
            PulseAudioInput *to = receiver;
            QMetaObject::invokeMethod(to, [to, id = id] { to->drain(id); }, Qt::QueuedConnection);
        }
        if (!ahead.isEmpty() && stopAtUs == std::numeric_limits<qint64>::max())
            link.armTimer(pa_usec_t(std::max<qint64>(clock.timeOf(aheadPosition), 0) + kStepUs));
    }

    // Up to `most` of the time `us` as silence in the clip.
    void silence(qint64 us, qint64 most)
    {
        const qint64 frames = std::clamp<qint64>(us, 0, most) * rate / 1'000'000;
        heard.append(QByteArray(frames * frameBytes, '\0'));
    }

    // The window's thread, at the stop: the samples on their way are silence.
    void endLocked()
    {
        if (begun && ahead.isEmpty())
            silence(stopAtUs - clock.timeOf(aheadPosition), kTailUs);
    }

    const quint64 id; // one per recording: a late word from an earlier one is known
    const int rate;
    const qint64 startUs = qint64(PulseLink::nowUs());
    const int frameBytes;
    std::mutex lock; // guards what follows, apart from the link's lock
    bool begun = false; // the first samples went out
    CaptureClock clock; // the link's, as of its last delivery
    QByteArray ahead;   // handed over before its time
    qint64 aheadPosition = 0;
    QByteArray heard;   // for the window's thread
    qint64 stopAtUs = std::numeric_limits<qint64>::max();
    PulseAudioInput *receiver = nullptr; // while it wants them
    bool posted = false;
    PulseLink link; // last: its thread stops before the rest goes
};

PulseAudioInput::PulseAudioInput(QObject *parent)
    : AudioInput(parent)
{
}

PulseAudioInput::~PulseAudioInput() { stop(); }

bool PulseAudioInput::start(Format wanted)
{
    stop();
    m_format = {std::clamp(wanted.sampleRate, 8000, 96000), std::clamp(wanted.channels, 1, 2)};
    static quint64 lastId = 0;
    auto session = std::make_shared<Session>(++lastId, m_format.sampleRate, m_format.channels);
    Session *s = session.get();
    s->receiver = this;
    s->link.onRecorded = [s](const char *data, size_t bytes, qint64 position) { s->take(data, bytes, position); };
    s->link.setTimer([s] {
        std::lock_guard guard(s->lock);
        s->releaseLocked(qint64(PulseLink::nowUs()));
    });
    m_session = session;
    capturePool()->start([session] {
        Session *s = session.get();
        if (s->link.start() && s->link.openDevice(rtcmedia::Device::microphone, QString(), kOpenTimeoutMs))
            return;
        const bool refused = s->link.lastError() == PulseLink::Failure::refused;
        std::lock_guard guard(s->lock);
        if (PulseAudioInput *to = s->receiver)
            QMetaObject::invokeMethod(
                to, [to, id = s->id, refused] { to->openFailed(id, refused); }, Qt::QueuedConnection);
    });
    return true;
}

void PulseAudioInput::drain(quint64 session)
{
    if (!m_session || m_session->id != session)
        return;
    QByteArray pcm;
    {
        std::lock_guard guard(m_session->lock);
        pcm.swap(m_session->heard);
        m_session->posted = false;
    }
    if (!pcm.isEmpty())
        emit samples(pcm);
}

void PulseAudioInput::openFailed(quint64 session, bool refused)
{
    if (!m_session || m_session->id != session)
        return;
    stop();
    emit failed(refused);
}

void PulseAudioInput::stop()
{
    if (!m_session)
        return;
    std::shared_ptr<Session> session = std::move(m_session);
    m_session.reset();
    QByteArray pcm;
    {
        // Everything heard until now, nothing after: a device that renders ahead has
        // handed over seconds that are not heard yet.
        std::lock_guard guard(session->lock);
        session->stopAtUs = qint64(PulseLink::nowUs());
        session->receiver = nullptr;
        session->releaseLocked(session->stopAtUs);
        session->endLocked();
        pcm.swap(session->heard);
    }
    if (!pcm.isEmpty())
        emit samples(pcm);
    // Closed on the worker, after its opening (which the interrupt ends at once).
    session->link.interrupt();
    capturePool()->start([session]() mutable { session.reset(); });
}
