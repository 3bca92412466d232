/*
 * Picks the source of microphone samples and generates a tone where no device is used. An
 * installed factory wins over JIXUN_FAKE_MIC, which wins over the media module; create() and
 * ready() both go by this. The fake input counts frames from start() and delivers blocks by timer
 * or by direct calls to feed().
 */
#include "platform/audio_input.h"

#include "platform/media_module.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <numbers>

namespace {
AudioInput::Factory &factory()
{
    static AudioInput::Factory s_factory;
    return s_factory;
}
} // namespace

bool AudioInput::ready()
{
    if (factory() || qEnvironmentVariableIntValue("JIXUN_FAKE_MIC") == 1)
        return true;
    const QCoreApplication *app = QCoreApplication::instance();
    // Only the application's own thread is kept from opening the module: elsewhere, or without an
    // application object, the answer is true at once.
    if (!app || QThread::currentThread() != app->thread() || mediamodule::ready())
        return true;
    mediamodule::openInBackground();
    return false;
}

std::unique_ptr<AudioInput> AudioInput::create()
{
    if (factory())
        return factory()();
    if (qEnvironmentVariableIntValue("JIXUN_FAKE_MIC") == 1)
        return std::make_unique<FakeAudioInput>();
    if (const auto create = mediamodule::get<AudioInput>())
        return create();
    // Without the module there is no device to record from; the recorder says so.
    qWarning().noquote() << "❌ [Audio] 麦克风不可用:" << mediamodule::error();
    // An unavailable input rather than null, so the caller can still ask available() and start(),
    // which both answer false.
    auto none = std::make_unique<FakeAudioInput>();
    none->setAvailable(false);
    return none;
}

void AudioInput::setFactory(Factory f) { factory() = std::move(f); }

// --- FakeAudioInput

FakeAudioInput::FakeAudioInput(QObject *parent)
    : AudioInput(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(20);
    connect(m_timer, &QTimer::timeout, this, [this] { feed(20); });
}

bool FakeAudioInput::start(Format wanted)
{
    if (!m_available || m_refusing)
        return false;
    m_format = wanted;
    m_running = true;
    m_phase = 0;
    if (m_realTime)
        m_timer->start();
    return true;
}

void FakeAudioInput::stop()
{
    m_timer->stop();
    m_running = false;
}

void FakeAudioInput::feed(int ms)
{
    if (!m_running)
        return;
    // At 44100 Hz, 20 ms give 882 frames; in stereo that is 882 * 2 * 2 = 3528 bytes.
    const qint64 frames = qint64(m_format.sampleRate) * ms / 1000;
    QByteArray pcm(frames * m_format.channels * qsizetype(sizeof(qint16)), Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    // m_phase runs on across calls, so the sine continues from one block into the next without a
    // jump.
    for (qint64 i = 0; i < frames; ++i, ++m_phase) {
        const double v = m_amplitude * std::sin(2.0 * std::numbers::pi * kToneHz * double(m_phase) / m_format.sampleRate);
        for (int c = 0; c < m_format.channels; ++c)
            *out++ = qint16(std::lround(v));
    }
    emit samples(pcm);
}
