#include "core/audio/audio_service.h"

#include "core/audio/m4a_encoder.h"
#include "platform/audio_input.h"
#include "platform/media_library.h"
#include "platform/media_module.h"
#include "utils/background_pool.h"
#include "utils/private_dir.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

AudioService &AudioService::instance()
{
    static AudioService *s_instance = new AudioService;
    return *s_instance;
}

AudioService::AudioService()
    : m_encoder(std::make_unique<M4aEncoder>())
    , m_amplitudeTimer(new QTimer(this))
{
    m_amplitudeTimer->setInterval(kAmplitudeIntervalMs);
    connect(m_amplitudeTimer, &QTimer::timeout, this, &AudioService::onTick);
}

AudioService::~AudioService() = default;

void AudioService::setInput(std::unique_ptr<AudioInput> input)
{
    if (m_recording)
        return;
    m_input = std::move(input);
}

double AudioService::levelOf(double amplitude) { return std::min(1.0, std::abs(amplitude) / kFullScaleAmplitude); }

double AudioService::getVolumeLevel() const { return m_hasAmplitude ? levelOf(m_lastAmplitude) : 0.0; }

bool AudioService::hasInputDevice()
{
    // Desktops ask no permission up front: what counts first is that a microphone exists.
    try {
        if (!m_input)
            m_input = AudioInput::create();
        return m_input && m_input->available();
    } catch (...) {
        return false;
    }
}

void AudioService::prepare()
{
    if (!m_input)
        AudioInput::ready();
    // The encoder's libraries too, so that the press that follows finds them.
    if (!medialib::avLoaded())
        (void)QtConcurrent::run(backgroundPool(), [] { (void)medialib::av(); });
}

QString AudioService::start()
{
    if (m_recording)
        return {};
    // The microphone lives in the media module: a press before it opened (off this
    // thread; the recorder asks for it as it shows) records once it has.
    // FFmpeg (the encoder) loads on a worker the same way, the first time; a missing
    // microphone is told at once when that can be known.
    const bool inputReady = m_input || AudioInput::ready();
    if (inputReady && !hasInputDevice())
        return QString::fromUtf8(kNoMicrophone);
    if (!inputReady || !medialib::avLoaded()) {
        m_recording = true;
        m_preparing = true;
        beginWhenReady(++m_attempt);
        emit recordingChanged(true);
        return {};
    }
    ++m_attempt;
    if (QString error = begin(); !error.isEmpty())
        return error;
    m_recording = true;
    emit recordingChanged(true);
    return {};
}

void AudioService::beginWhenReady(quint64 attempt)
{
    const auto go = [this, attempt] {
        if (!m_preparing || attempt != m_attempt)
            return; // stopped or cancelled meanwhile
        m_preparing = false;
        if (const QString error = begin(); !error.isEmpty())
            fail(error);
    };
    const auto afterEncoder = [this, go] {
        if (!m_input && !AudioInput::ready())
            mediamodule::whenOpened(this, go);
        else
            go();
    };
    if (medialib::avLoaded()) {
        afterEncoder();
        return;
    }
    auto *loading = new QFutureWatcher<void>(this);
    connect(loading, &QFutureWatcherBase::finished, this, [loading, afterEncoder] {
        loading->deleteLater();
        afterEncoder();
    });
    loading->setFuture(QtConcurrent::run(backgroundPool(), [] { (void)medialib::av(); }));
}

QString AudioService::begin()
{
    if (!hasInputDevice())
        return QString::fromUtf8(kNoMicrophone);
    const QString dir = m_outputDir.isEmpty() ? privatedir::temporary() : m_outputDir;
    if (dir.isEmpty())
        return QStringLiteral("无法创建录音文件");
    const QString path = dir + QStringLiteral("/voice_%1.m4a").arg(QDateTime::currentMSecsSinceEpoch());
    m_currentPath = path;

    AudioInput::Format fmt{44100, 2};
    connect(m_input.get(), &AudioInput::samples, this, &AudioService::onSamples, Qt::UniqueConnection);
    connect(m_input.get(), &AudioInput::failed, this, &AudioService::onInputFailed, Qt::UniqueConnection);
    m_peakSinceTick = 0;
    m_encodeFailed = false;
    if (!m_input->start(fmt))
        return QString::fromUtf8(kNoPermission); // the device exists but may not be opened
    fmt = m_input->format();
    if (!m_encoder->open(path, fmt.sampleRate, fmt.channels, 128000, 2)) {
        qDebug().noquote() << "❌ [Audio] 录音失败:" << m_encoder->errorString();
        m_input->stop();
        return QStringLiteral("录音失败");
    }
    m_amplitudeTimer->start();
    return {};
}

void AudioService::onInputFailed(bool refused) { fail(QString::fromUtf8(refused ? kNoPermission : kNoMicrophone)); }

void AudioService::fail(const QString &reason)
{
    if (!m_recording)
        return;
    qWarning().noquote() << "❌ [Audio] 录音未能进行:" << reason;
    emit recordingFailed(reason);
    cancel();
}

void AudioService::onSamples(const QByteArray &pcm)
{
    if (!m_recording || !m_encoder->isOpen())
        return;
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / qsizetype(sizeof(qint16));
    int peak = m_peakSinceTick;
    for (qsizetype i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(int(s[i])));
    m_peakSinceTick = peak;
    const int channels = std::max(1, m_input->format().channels);
    if (!m_encoder->write(s, n / channels)) {
        if (!m_encodeFailed)
            qDebug().noquote() << "❌ [Audio] 编码失败:" << m_encoder->errorString();
        m_encodeFailed = true;
    }
}

void AudioService::onTick()
{
    // The level follows the input's peak amplitude since the previous tick.
    m_lastAmplitude = m_peakSinceTick;
    m_hasAmplitude = true;
    m_peakSinceTick = 0;
    emit levelChanged(levelOf(m_lastAmplitude));
}

void AudioService::stopRecorder()
{
    // The input delivers what was heard until now before it stops.
    if (m_input && !m_preparing)
        m_input->stop();
    m_recording = false;
    m_preparing = false;
    m_amplitudeTimer->stop();
}

QString AudioService::stop()
{
    if (!m_recording)
        return {};
    const bool preparing = m_preparing;
    stopRecorder();
    emit recordingChanged(false);
    if (preparing)
        return {}; // the module had not opened: nothing was heard
    const QString path = m_currentPath;
    // A clip the encoder could not finish (or write whole) is not a playable file:
    // nothing of it is kept or sent.
    const bool failed = m_encodeFailed;
    m_encodeFailed = false;
    if (!m_encoder->finish() || failed) {
        if (m_encoder->framesWritten() > 0)
            qDebug().noquote() << "❌ [Audio] 录音保存失败:" << m_encoder->errorString();
        m_encoder->abort();
        QFile::remove(path);
        return {};
    }
    const QFileInfo info(path);
    if (info.exists() && info.size() >= kMinClipBytes)
        return path;
    QFile::remove(path);
    return {};
}

void AudioService::cancel()
{
    const bool was = m_recording;
    const bool preparing = m_preparing;
    stopRecorder();
    if (!preparing)
        m_encoder->abort();
    if (was)
        emit recordingChanged(false);
    if (!m_currentPath.isEmpty() && QFileInfo::exists(m_currentPath))
        QFile::remove(m_currentPath);
    m_currentPath.clear();
}
