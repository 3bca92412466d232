/*
 * Records from the default microphone and emits 16-bit samples, whatever the device delivers.
 * start settles on a format, opens the source and hooks up readAvailable, which converts and emits
 * what has arrived; stop flushes and releases it all. The rate and channel count in use may differ
 * from those asked for, so they are kept in m_format.
 */
#include "platform/qt_audio_input.h"

#include "platform/media_module.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDebug>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>

namespace {
const mediamodule::Provider<AudioInput> provider([]() -> std::unique_ptr<AudioInput> { return std::make_unique<QtAudioInput>(); });
} // namespace

QtAudioInput::QtAudioInput(QObject *parent)
    : AudioInput(parent)
{
}

QtAudioInput::~QtAudioInput() { stop(); }

bool QtAudioInput::available() const { return !QMediaDevices::defaultAudioInput().isNull(); }

bool QtAudioInput::start(Format wanted)
{
    // A start while running replaces the earlier source instead of adding a second one.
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
        // Float is kept because readAvailable can convert it; other sample types are swapped for
        // 16-bit, and the changed format has to be checked with the device again.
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
        // Clamping comes first so that the result fits 16 bits: 0.5 becomes 16384, while 1.0 and
        // 2.0 both become 32767.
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
    // Samples still buffered are emitted before the source stops, so listeners may be called from
    // within stop.
    readAvailable();
    m_source->stop();
    m_source->deleteLater();
    m_source = nullptr;
    // The device belongs to the source and goes with it, so the pointer is only cleared.
    m_io = nullptr;
}

