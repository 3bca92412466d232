// The message sound and the ring (core/notify/message_sound.h), in the media module.
//
// They are played through the sound server's own client library on a thread of their own:
// the caller's thread only hands a request over and never waits for the server, which may
// be gone, or may accept and never answer (a stopped daemon keeps its socket open). A sound
// whose stream has not started within a time limit is skipped, and said once until sounds
// play again; a ring keeps trying while it is wanted. Every attempt connects afresh, so a
// server that comes after the start (or back after a crash) is used.
#include "core/notify/message_sound.h"
#include "platform/media_module.h"
#include "utils/worker_pools.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr pa_usec_t kStartLimitUs = 1500 * PA_USEC_PER_MSEC; // a sound not started by then is skipped
constexpr pa_usec_t kRetryUs = 3 * PA_USEC_PER_SEC;          // a wanted ring asks the server again this often
constexpr int kTickUs = 50'000;                              // how often deadlines are looked at while one runs

struct Pcm
{
    pa_sample_spec spec{};
    QByteArray data;
};

// The samples of a RIFF/WAVE file of 8- or 16-bit integer PCM; null for anything else.
std::shared_ptr<const Pcm> decodeWav(const QByteArray &file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return nullptr;
    const auto u16 = [&file](qsizetype at) { return qFromLittleEndian<quint16>(file.constData() + at); };
    const auto u32 = [&file](qsizetype at) { return qFromLittleEndian<quint32>(file.constData() + at); };
    auto pcm = std::make_shared<Pcm>();
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const quint32 size = u32(at + 4);
        const qsizetype body = at + 8;
        const qsizetype length = std::min<qsizetype>(size, file.size() - body);
        if (id == "fmt " && length >= 16) {
            const quint16 format = u16(body), channels = u16(body + 2), bits = u16(body + 14);
            const quint32 rate = u32(body + 4);
            if (format != 1 || channels < 1 || channels > PA_CHANNELS_MAX || rate < 1000 || rate > 384000
                || (bits != 8 && bits != 16))
                return nullptr;
            pcm->spec = {bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, rate, uint8_t(channels)};
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            const qsizetype frame = qsizetype(pa_frame_size(&pcm->spec));
            pcm->data = file.mid(body, length - length % frame);
            return pcm->data.isEmpty() ? nullptr : pcm;
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return nullptr;
}

// The one thread that plays the short sounds, until the program ends.
class Outlet
{
public:
    static Outlet &instance()
    {
        static Outlet *outlet = new Outlet; // never freed: its thread stops with the others at the end
        return *outlet;
    }

    int newVoice() { return ++m_lastId; }
    // Any thread; neither waits for the sound server.
    void play(int voice, std::shared_ptr<const Pcm> pcm, bool loop) { post({voice, true, std::move(pcm), loop}); }
    void stop(int voice) { post({voice, false, nullptr, false}); }

    SoundCounters counters() const { return {m_started.load(), m_skipped.load()}; }

private:
    struct Request
    {
        int voice = 0;
        bool play = false;
        std::shared_ptr<const Pcm> pcm;
        bool loop = false;
    };
    // One sound's state, on the outlet's thread only.
    struct Voice
    {
        std::shared_ptr<const Pcm> pcm;
        bool loop = false;
        bool wanted = false;
        bool started = false;
        bool drained = false;
        pa_stream *stream = nullptr;
        pa_operation *drain = nullptr;
        qsizetype at = 0;        // the next byte to hand over
        pa_usec_t startBy = 0;   // the stream is to be ready by then
        pa_usec_t retryAt = 0;   // not before then (a ring the server did not take)
    };

    Outlet()
        : m_loop(pa_mainloop_new())
        , m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        if (!m_loop || m_wake < 0) {
            qWarning().noquote() << "❌ [Sound] 声音线程无法创建";
            return;
        }
        m_api = pa_mainloop_get_api(m_loop);
        // Its own wake-up: the loop's (pa_mainloop_wakeup) is cleared as the loop gets ready
        // to wait, so a request handed over just then would wait for the next event.
        m_api->io_new(m_api, m_wake, PA_IO_EVENT_INPUT, onWake, this);
        QThread *thread = QThread::create([this] { run(); });
        thread->setObjectName(QStringLiteral("sounds"));
        // Before the application object goes: what it plays is cut, the server let go.
        workerpools::add(thread, [this] {
            m_ending = true;
            wake();
        });
        thread->start();
    }

    void post(Request r)
    {
        if (!m_loop || m_wake < 0)
            return;
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(std::move(r));
        }
        wake();
    }

    void wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }

    static void onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *)
    {
        quint64 count = 0;
        [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
    }

    void run()
    {
        for (;;) {
            takeRequests();
            if (m_ending) {
                dropContext(pa_rtclock_now());
                return;
            }
            tend();
            if (pa_mainloop_prepare(m_loop, waiting() ? kTickUs : -1) < 0 || pa_mainloop_poll(m_loop) < 0
                || pa_mainloop_dispatch(m_loop) < 0)
                break;
        }
    }

    void takeRequests()
    {
        std::vector<Request> requests;
        {
            std::lock_guard lock(m_lock);
            requests.swap(m_requests);
        }
        for (Request &r : requests) {
            std::unique_ptr<Voice> &slot = m_voices[r.voice];
            if (!slot)
                slot = std::make_unique<Voice>();
            Voice &v = *slot;
            if (!r.play) {
                close(v);
                v.wanted = false;
                continue;
            }
            // A ring already on goes on; a short sound starts over.
            if (v.loop && v.wanted && r.loop)
                continue;
            close(v);
            v.pcm = std::move(r.pcm);
            v.loop = r.loop;
            v.wanted = v.pcm != nullptr;
            v.retryAt = 0;
        }
    }

    bool waiting() const
    {
        if (m_context && pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return true;
        return std::any_of(m_voices.cbegin(), m_voices.cend(), [](const auto &entry) {
            const Voice &v = *entry.second;
            return v.wanted && (!v.stream || !v.started);
        });
    }

    void tend()
    {
        const pa_usec_t now = pa_rtclock_now();
        if (m_context) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (!PA_CONTEXT_IS_GOOD(state)) {
                dropContext(now); // the server went away, or refused
                skipWaiting(now);
            } else if (state != PA_CONTEXT_READY && now > m_contextBy) {
                dropContext(now);
                skipWaiting(now);
            }
        }
        const auto due = [now](const Voice &v) { return v.wanted && !v.stream && v.retryAt <= now; };
        const bool anyDue = std::any_of(m_voices.cbegin(), m_voices.cend(), [&due](const auto &e) { return due(*e.second); });
        if (anyDue && !m_context)
            connect(now);
        if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
            for (auto &entry : m_voices)
                if (due(*entry.second))
                    open(*entry.second, now);
        for (auto &entry : m_voices) {
            Voice &v = *entry.second;
            if (!v.stream)
                continue;
            const pa_stream_state_t state = pa_stream_get_state(v.stream);
            if (state == PA_STREAM_READY && !v.started) {
                v.started = true;
                ++m_started;
                if (m_quiet) {
                    m_quiet = false;
                    qInfo().noquote() << "[Sound] 声音服务已恢复";
                }
            }
            if (v.drained || !PA_STREAM_IS_GOOD(state)) {
                // Played to the end, or the server dropped it: a ring still wanted comes back.
                const bool again = v.loop && !v.drained;
                close(v);
                v.wanted = again;
                v.retryAt = now + kRetryUs;
            } else if (state == PA_STREAM_CREATING && now > v.startBy) {
                // The server took the connection and stopped answering.
                dropContext(now);
                skipWaiting(now);
            }
        }
    }

    void connect(pa_usec_t now)
    {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "霁讯");
        m_context = pa_context_new_with_proplist(m_api, "霁讯", props);
        pa_proplist_free(props);
        if (m_context) {
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
                m_contextBy = now + kStartLimitUs;
                return;
            }
        }
        dropContext(now);
        skipWaiting(now);
    }

    void open(Voice &v, pa_usec_t now)
    {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, v.loop ? "phone" : "event");
        v.stream = pa_stream_new_with_proplist(m_context, v.loop ? "铃声" : "提示音", &v.pcm->spec, nullptr, props);
        pa_proplist_free(props);
        if (!v.stream) {
            skip(v, now);
            return;
        }
        v.at = 0;
        v.started = v.drained = false;
        v.startBy = now + kStartLimitUs;
        pa_stream_set_write_callback(v.stream, onWritable, &v);
        if (pa_stream_connect_playback(v.stream, nullptr, nullptr, pa_stream_flags_t(0), nullptr, nullptr) < 0) {
            close(v);
            skip(v, now);
        }
    }

    void close(Voice &v)
    {
        if (v.drain) {
            if (pa_operation_get_state(v.drain) == PA_OPERATION_RUNNING)
                pa_operation_cancel(v.drain);
            pa_operation_unref(v.drain);
            v.drain = nullptr;
        }
        if (v.stream) {
            pa_stream_set_write_callback(v.stream, nullptr, nullptr);
            pa_stream_disconnect(v.stream);
            pa_stream_unref(v.stream);
            v.stream = nullptr;
        }
    }

    // Every stream goes with the connection; rings still wanted try again later.
    void dropContext(pa_usec_t now)
    {
        for (auto &entry : m_voices) {
            Voice &v = *entry.second;
            if (!v.stream)
                continue;
            const bool unstarted = !v.started;
            close(v);
            if (unstarted)
                skip(v, now);
            else
                v.wanted = v.loop;
            v.retryAt = now + kRetryUs;
        }
        if (!m_context)
            return;
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    // The sounds that were to start now (not those already put off).
    void skipWaiting(pa_usec_t now)
    {
        for (auto &entry : m_voices)
            if (entry.second->wanted && !entry.second->stream && entry.second->retryAt <= now)
                skip(*entry.second, now);
    }

    void skip(Voice &v, pa_usec_t now)
    {
        ++m_skipped;
        v.wanted = v.loop;
        v.retryAt = now + kRetryUs;
        if (!m_quiet) {
            m_quiet = true;
            qWarning().noquote() << "❌ [Sound] 声音服务不可用或没有应答，提示音跳过";
        }
    }

    static void onWritable(pa_stream *s, size_t room, void *data)
    {
        auto *v = static_cast<Voice *>(data);
        const QByteArray &pcm = v->pcm->data;
        while (room > 0) {
            if (v->at >= pcm.size()) {
                if (!v->loop) {
                    if (!v->drain)
                        v->drain = pa_stream_drain(s, onDrained, v);
                    return;
                }
                v->at = 0;
            }
            const size_t n = std::min(room, size_t(pcm.size() - v->at));
            if (pa_stream_write(s, pcm.constData() + v->at, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            v->at += qsizetype(n);
            room -= n;
        }
    }

    static void onDrained(pa_stream *, int, void *data) { static_cast<Voice *>(data)->drained = true; }

    pa_mainloop *m_loop = nullptr;
    int m_wake = -1; // an eventfd: requests are waiting
    pa_mainloop_api *m_api = nullptr;
    std::mutex m_lock; // the requests
    std::vector<Request> m_requests;
    std::atomic<int> m_lastId{0};
    std::atomic<int> m_started{0};
    std::atomic<int> m_skipped{0};
    std::atomic<bool> m_ending{false};
    // The outlet's thread only.
    pa_context *m_context = nullptr;
    pa_usec_t m_contextBy = 0;
    std::map<int, std::unique_ptr<Voice>> m_voices;
    bool m_quiet = false; // a sound was skipped and none has started since
};

class PulseSound : public MessageSound
{
public:
    PulseSound(QString resource, bool loop)
        : m_resource(std::move(resource))
        , m_loop(loop)
        , m_voice(Outlet::instance().newVoice())
    {
    }
    ~PulseSound() override { Outlet::instance().stop(m_voice); }

    void preload() override
    {
        if (m_pcm)
            return;
        QFile file(m_resource);
        if (file.open(QIODevice::ReadOnly))
            m_pcm = decodeWav(file.readAll());
        if (!m_pcm)
            qWarning().noquote() << "❌ [Sound] 声音文件无法读取:" << m_resource;
    }
    void play() override
    {
        preload();
        if (m_pcm)
            Outlet::instance().play(m_voice, m_pcm, m_loop);
    }
    void stop() override { Outlet::instance().stop(m_voice); }

private:
    QString m_resource;
    bool m_loop = false;
    int m_voice = 0;
    std::shared_ptr<const Pcm> m_pcm;
};

const mediamodule::Provider<MessageSound> provider([](QString resource) -> std::unique_ptr<MessageSound> {
    return std::make_unique<PulseSound>(std::move(resource), false);
});
const mediamodule::Provider<LoopingSound> loopingProvider([](QString resource) -> std::unique_ptr<MessageSound> {
    return std::make_unique<PulseSound>(std::move(resource), true);
});
const mediamodule::Provider<SoundCounters> countersProvider([] { return Outlet::instance().counters(); });

} // namespace
