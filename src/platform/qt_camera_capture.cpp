/*
 * Shows a preview and takes photos and clips, either from the default camera or from a still
 * picture named in an environment variable. The constructor chooses: the picture gets a timer and
 * its own clip writer, the camera a capture session with sink, image capture and recorder. Both
 * ways put the newest picture in m_frame and then emit frameChanged. Photos and clips are written
 * to the private temporary directory, and the coroutines hand back the path, or nullopt on
 * failure. A clip needs startRecording before stopRecording.
 */
#include "platform/qt_camera_capture.h"

#include "core/media/mp4_clip_writer.h"
#include "platform/media_module.h"
#include "platform/qr_camera.h"
#include "utils/background_pool.h"
#include "utils/private_dir.h"
#include "utils/signal_wait.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QImageCapture>
#include <QImageReader>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Empty unless the variable names an existing file; an empty result leads to the real camera.
QString fakeSource()
{
    const QString path = qEnvironmentVariable(QrCamera::kFakeCameraVariable);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

constexpr int kWaitMs = 10000; // a camera that answers nothing

// Whether there is a camera can be asked through this table without building a capture object. It
// is static because the provider hands out its address.
const CameraCapture::Module kModule{&QtCameraCapture::hasCamera,
                                    [](QObject *parent) -> CameraCapture * { return new QtCameraCapture(parent); }};
const mediamodule::Provider<CameraCapture> provider([] { return &kModule; });

} // namespace

bool QtCameraCapture::hasCamera() { return !fakeSource().isEmpty() || !QMediaDevices::defaultVideoInput().isNull(); }

QtCameraCapture::QtCameraCapture(QObject *parent) : CameraCapture(parent), m_limitTimer(new QTimer(this))
{
    m_limitTimer->setSingleShot(true);
    m_limitTimer->setInterval(kMaxVideoSeconds * 1000);
    // The timer only announces the limit; the recording goes on until stopRecording is called.
    connect(m_limitTimer, &QTimer::timeout, this, &CameraCapture::limitReached);

    const QString fake = fakeSource();
    if (!fake.isEmpty()) {
        QImageReader reader(fake);
        reader.setAutoTransform(true);
        // The limit is in megabytes: a picture that needs more memory once decoded fails to load
        // and stays null.
        reader.setAllocationLimit(64);
        const QSize full = reader.size();
        // Scaled while reading, with the proportions kept: 4000x3000 becomes 1280x960.
        if (full.isValid() && std::max(full.width(), full.height()) > 1280)
            reader.setScaledSize(full.scaled(1280, 1280, Qt::KeepAspectRatio));
        m_fakePicture = reader.read().convertToFormat(QImage::Format_RGB32);
        // A picture that cannot be read leaves m_fakeTimer unset, and the real camera is set up
        // below instead.
        if (!m_fakePicture.isNull()) {
            m_fakeTimer = new QTimer(this);
            m_fakeTimer->setInterval(1000 / kFakeFps);
            connect(m_fakeTimer, &QTimer::timeout, this, &QtCameraCapture::fakeTick);
            return;
        }
    }
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        return;
    m_camera = new QCamera(device, this);
    m_session = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);
    m_imageCapture = new QImageCapture(this);
    m_recorder = new QMediaRecorder(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    m_session->setImageCapture(m_imageCapture);
    m_session->setRecorder(m_recorder);
    // Without a microphone the session gets no audio input, and clips have no sound.
    if (!QMediaDevices::defaultAudioInput().isNull()) {
        m_audio = new QAudioInput(this);
        m_session->setAudioInput(m_audio);
    }
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder->setMediaFormat(format);
    m_recorder->setQuality(QMediaRecorder::HighQuality);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
        // Set before the signal, so that a listener asking for the frame gets this one.
        m_frame = f.toImage();
        emit frameChanged();
    });
    connect(m_camera, &QCamera::errorOccurred, this, [](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            qWarning().noquote() << "[Camera] 相机不可用:" << text;
    });
}

QtCameraCapture::~QtCameraCapture()
{
    if (m_fakeWriter)
        m_fakeWriter->abort();
    // The child objects are destroyed only after this body, so the recorder still has its session
    // when it is told to stop.
    if (m_recorder && m_recording)
        m_recorder->stop();
}

void QtCameraCapture::start()
{
    if (m_fakeTimer) {
        // The first picture is shown at once, not one timer interval later.
        fakeTick();
        m_fakeTimer->start();
    } else if (m_camera) {
        m_camera->start();
    }
}

void QtCameraCapture::stop()
{
    if (m_fakeTimer)
        m_fakeTimer->stop();
    if (m_camera)
        m_camera->stop();
}

// The name is the prefix, the current time in milliseconds and the suffix, such as
// IMG_1700000000000.jpg. Empty when there is no private directory, which callers treat as failure.
QString QtCameraCapture::newFile(const QString &prefix, const QString &suffix) const
{
    const QString dir = privatedir::temporary();
    if (dir.isEmpty())
        return {};
    return dir + u'/' + prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + suffix;
}

void QtCameraCapture::fakeTick()
{
    // The picture with a bar sweeping across it, so that the preview (and a clip) moves.
    QImage f = m_fakePicture.copy();
    QPainter p(&f);
    // The bar crosses the picture in 2 * kFakeFps ticks, about two seconds, and starts again at
    // the left. Multiplying before dividing keeps steps smaller than a pixel from being lost.
    const int x = (m_fakeTick * f.width() / (2 * kFakeFps)) % std::max(1, f.width());
    p.fillRect(QRect(x, 0, std::max(4, f.width() / 40), f.height()), QColor(255, 255, 255, 140));
    p.end();
    ++m_fakeTick;
    m_frame = f;
    emit frameChanged();
    if (m_fakeWriter)
        writeFakeFrames(m_clock.elapsed());
}

void QtCameraCapture::writeFakeFrames(qint64 uptoMs)
{
    // As many pictures as the time recorded asks for, whatever the timer's jitter.
    const qint64 due = uptoMs * kFakeFps / 1000;
    // At 10 pictures a second, for example, 2500 ms make 25 due: with 22 written, the newest
    // picture is written three times, and a tick that comes early writes none. The writer is
    // tested on every round because a failed write drops it.
    while (m_fakeWriter && m_fakeWriter->framesWritten() < due) {
        if (!m_fakeWriter->write(m_frame.isNull() ? m_fakePicture : m_frame)) {
            qWarning().noquote() << "❌ [Camera] 录像失败:" << m_fakeWriter->errorString();
            // m_recording stays set; stopRecording finds no writer and returns nullopt.
            m_fakeWriter.reset();
        }
    }
}

QCoro::Task<std::optional<QString>> QtCameraCapture::takePhoto(int quality)
{
    // The object may be destroyed while the coroutine waits, so this guard is checked after the
    // wait before any member is touched.
    QPointer<QtCameraCapture> self(this);
    QImage picture;
    if (isFake()) {
        picture = m_fakePicture;
    } else if (m_imageCapture && m_imageCapture->isReadyForCapture()) {
        m_imageCapture->capture();
        const auto got = co_await signalOrTimeout(m_imageCapture, &QImageCapture::imageCaptured, std::chrono::milliseconds(kWaitMs));
        if (!self || !got)
            co_return std::nullopt;
        picture = std::get<1>(*got);
    }
    const QString out = newFile(QStringLiteral("IMG_"), QStringLiteral(".jpg"));
    if (picture.isNull() || out.isEmpty())
        co_return std::nullopt;
    // Encoding runs on the pool with copies of what it needs. Nothing after this wait uses a
    // member, so the object may be gone by then.
    QFuture<bool> save = QtConcurrent::run(backgroundPool(), [picture, out, quality] {
        return picture.save(out, "JPEG", quality);
    });
    if (!co_await save)
        co_return std::nullopt;
    co_return out;
}

bool QtCameraCapture::startRecording()
{
    if (m_recording)
        return false;
    m_clipPath = newFile(QStringLiteral("VID_"), QStringLiteral(".mp4"));
    if (m_clipPath.isEmpty())
        return false;
    if (isFake()) {
        m_fakeWriter = std::make_unique<Mp4ClipWriter>();
        const QSize size = m_fakePicture.size().boundedTo(QSize(1280, 1280));
        if (!m_fakeWriter->open(m_clipPath, size.width(), size.height(), kFakeFps)) {
            qWarning().noquote() << "❌ [Camera] 无法录像:" << m_fakeWriter->errorString();
            m_fakeWriter.reset();
            return false;
        }
    } else if (m_recorder) {
        m_recorder->setOutputLocation(QUrl::fromLocalFile(m_clipPath));
        // A recorder error is not looked at here but in stopRecording, which then returns nullopt.
        m_recorder->record();
    } else {
        return false;
    }
    m_recording = true;
    // The number of pictures due in a fake clip is counted from this moment.
    m_clock.start();
    m_limitTimer->start();
    emit recordingChanged(true);
    return true;
}

QCoro::Task<std::optional<QString>> QtCameraCapture::stopRecording()
{
    if (!m_recording)
        co_return std::nullopt;
    QPointer<QtCameraCapture> self(this);
    // Cleared before the first wait, so a second call made meanwhile returns nullopt at once.
    m_recording = false;
    m_limitTimer->stop();
    const qint64 length = std::min<qint64>(m_clock.elapsed(), kMaxVideoSeconds * 1000);
    // Listeners hear this before the file is complete; the path comes only with the task's result.
    emit recordingChanged(false);
    if (isFake()) {
        // Adds the pictures due since the last tick, so that the clip reaches its full length
        // before it is closed.
        writeFakeFrames(length);
        const bool ok = m_fakeWriter && m_fakeWriter->finish();
        m_fakeWriter.reset();
        co_return ok ? std::optional<QString>(m_clipPath) : std::nullopt;
    }
    if (!m_recorder)
        co_return std::nullopt;
    m_recorder->stop();
    // The recorder may still be finishing the file after stop returns. If it has already stopped
    // there is no change left to wait for, and waiting would only run into the time limit.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState) {
        co_await signalOrTimeout(m_recorder, &QMediaRecorder::recorderStateChanged, std::chrono::milliseconds(kWaitMs));
        if (!self)
            co_return std::nullopt;
    }
    // The recorder may save under another name than the one asked for, so its own answer is used
    // and the file checked.
    const QString file = m_recorder->actualLocation().toLocalFile();
    if (m_recorder->error() != QMediaRecorder::NoError || file.isEmpty() || !QFileInfo(file).isFile())
        co_return std::nullopt;
    co_return file;
}
