#include "platform/audio_input.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDebug>
#include <QMediaDevices>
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

std::unique_ptr<AudioInput> AudioInput::create()
{
    if (factory())
        return factory()();
    if (qEnvironmentVariableIntValue("JIXUN_FAKE_MIC") == 1)
        return std::make_unique<FakeAudioInput>();
    return std::make_unique<QtAudioInput>();
}

void AudioInput::setFactory(Factory f) { factory() = std::move(f); }

// --- QtAudioInput

QtAudioInput::QtAudioInput(QObject *parent)
    : AudioInput(parent)
{
}

QtAudioInput::~QtAudioInput() { stop(); }

bool QtAudioInput::available() const { return !QMediaDevices::defaultAudioInput().isNull(); }

bool QtAudioInput::start(Format wanted)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return false;
    QAudioFormat fmt;
    fmt.setSampleRate(wanted.sampleRate);
    fmt.setChannelCount(wanted.channels);
    fmt.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(fmt)) {
        // Take the device's own rate and layout; 16-bit or float samples are converted.
        fmt = device.preferredFormat();
        if (fmt.channelCount() > 2)
            fmt.setChannelCount(2);
        if (fmt.sampleFormat() != QAudioFormat::Float)
            fmt.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(fmt))
            return false;
    }
    m_float = fmt.sampleFormat() == QAudioFormat::Float;
    m_format = {fmt.sampleRate(), fmt.channelCount()};
    m_source = new QAudioSource(device, fmt, this);
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        qDebug().noquote() << "❌ [Audio] 无法打开麦克风";
        stop();
        return false;
    }
    connect(m_io, &QIODevice::readyRead, this, &QtAudioInput::readAvailable);
    return true;
}

void QtAudioInput::readAvailable()
{
    if (!m_io)
        return;
    QByteArray raw = m_io->readAll();
    if (raw.isEmpty())
        return;
    if (m_float) {
        const auto *f = reinterpret_cast<const float *>(raw.constData());
        const qsizetype n = raw.size() / qsizetype(sizeof(float));
        QByteArray pcm(n * qsizetype(sizeof(qint16)), Qt::Uninitialized);
        auto *out = reinterpret_cast<qint16 *>(pcm.data());
        for (qsizetype i = 0; i < n; ++i)
            out[i] = qint16(std::lround(std::clamp(f[i], -1.0f, 1.0f) * 32767.0f));
        raw = pcm;
    }
    emit samples(raw);
}

void QtAudioInput::stop()
{
    if (!m_source)
        return;
    readAvailable();
    m_source->stop();
    m_source->deleteLater();
    m_source = nullptr;
    m_io = nullptr;
}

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
    const qint64 frames = qint64(m_format.sampleRate) * ms / 1000;
    QByteArray pcm(frames * m_format.channels * qsizetype(sizeof(qint16)), Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < frames; ++i, ++m_phase) {
        const double v = m_amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * double(m_phase) / m_format.sampleRate);
        for (int c = 0; c < m_format.channels; ++c)
            *out++ = qint16(std::lround(v));
    }
    emit samples(pcm);
}
