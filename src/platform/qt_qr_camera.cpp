/*
 * Scans codes from the default video input or, when an environment variable names one, from a
 * picture file. Both sources end in m_frame: video frames are converted on the background pool,
 * while the file is read on this object's thread. A timer hands the current m_frame to the decoder
 * on the same pool, and text it finds goes out as detected(). Results come back through future
 * watchers on this object's thread, so the flags and m_frame need no lock.
 */
#include "platform/qt_qr_camera.h"

#include "platform/media_module.h"
#include "platform/qr_decoder.h"
#include "utils/background_pool.h"

#include <QCamera>
#include <QDebug>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QTimer>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const mediamodule::Provider<QrCamera> provider([](QObject *parent) -> QrCamera * { return new QtQrCamera(parent); });
} // namespace

QtQrCamera::QtQrCamera(QObject *parent) : QrCamera(parent)
{
    m_detect = new QTimer(this);
    m_detect->setInterval(kDetectIntervalMs);
    connect(m_detect, &QTimer::timeout, this, &QtQrCamera::detectTick);

    m_fakePath = qEnvironmentVariable(kFakeCameraVariable);
    // A named file wins over a real camera: m_camera stays null, which is how the other methods
    // tell the two sources apart. The file need not exist yet, since each tick looks for it again.
    if (!m_fakePath.isEmpty()) {
        m_available = true;
        return;
    }
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // m_available stays false here, which turns start() into a no-op.
    if (device.isNull())
        return;
    m_camera = new QCamera(device, this);
    m_session = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &QtQrCamera::onVideoFrame);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            qWarning().noquote() << "[Camera] 相机不可用:" << text;
    });
    m_available = true;
}

QtQrCamera::~QtQrCamera() = default;

void QtQrCamera::start()
{
    if (m_running || !m_available)
        return;
    m_running = true;
    if (m_camera)
        m_camera->start();
    else
        readFake();
    m_detect->start();
}

void QtQrCamera::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    m_detect->stop();
    if (m_camera)
        m_camera->stop();
}

QCoro::Task<void> QtQrCamera::toggleTorch()
{
    if (m_camera && m_running && m_camera->isTorchModeSupported(QCamera::TorchOn)) {
        m_torch = !m_torch;
        m_camera->setTorchMode(m_torch ? QCamera::TorchOn : QCamera::TorchOff);
    }
    co_return;
}

void QtQrCamera::readFake()
{
    // Read again only when the file changed (the demo rewrites it with each new code).
    const QFileInfo info(m_fakePath);
    if (!info.exists())
        return;
    const QDateTime stamp = info.lastModified();
    // Until a first picture has been read, an unchanged file is tried again on each tick.
    if (stamp == m_fakeStamp && info.size() == m_fakeSize && !m_frame.isNull())
        return;
    m_fakeStamp = stamp;
    m_fakeSize = info.size();
    const QImage picture = qrdecoder::readBounded(m_fakePath);
    if (picture.isNull())
        return;
    // As a camera held over it would see it: the picture in the middle of a grey desk.
    QImage frame(720, 1280, QImage::Format_RGB32);
    frame.fill(QColor(0x5A, 0x5F, 0x66));
    // Small pictures are enlarged too. One of 1000x500 becomes 440x220 and is drawn at x = (720 -
    // 440) / 2 = 140, y = (1280 - 220) / 2 = 530.
    const QSize fit = picture.size().scaled(440, 440, Qt::KeepAspectRatio);
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint((720 - fit.width()) / 2, (1280 - fit.height()) / 2), fit), picture);
    p.end();
    m_frame = frame;
    emit frameChanged();
}

void QtQrCamera::onVideoFrame(const QVideoFrame &frame)
{
    // Frames come faster than they convert: the ones that arrive meanwhile are dropped.
    if (!m_running || m_converting || !frame.isValid())
        return;
    m_converting = true;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        // Cleared even when stop() came meanwhile; otherwise no frame would be taken after the
        // next start().
        m_converting = false;
        const QImage image = watcher->result();
        watcher->deleteLater();
        if (!m_running || image.isNull())
            return;
        m_frame = image;
        emit frameChanged();
    });
    // The future is set after connecting, so that a conversion that ends at once cannot be missed.
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [frame] {
        QImage image = frame.toImage();
        // Bounds the longer side and so the cost of decoding: 1920x1080 becomes 1280x720.
        if (image.width() > 1280 || image.height() > 1280)
            image = image.scaled(1280, 1280, Qt::KeepAspectRatio, Qt::FastTransformation);
        return image;
    }));
}

// Decodes one picture at a time; ticks during a decode start no other. The same text can be
// emitted again on later ticks while its code stays in view.
void QtQrCamera::detectTick()
{
    if (!m_camera)
        readFake();
    if (!m_running || m_decoding || m_frame.isNull())
        return;
    m_decoding = true;
    const quint64 generation = m_generation;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, generation] {
        m_decoding = false;
        const QString text = watcher->result();
        watcher->deleteLater();
        // m_running alone is not enough after a quick stop() and start(): a decode begun at
        // generation 0 finds 1 here and is dropped, though the camera runs again.
        if (m_running && generation == m_generation && !text.isEmpty())
            emit detected(text);
    });
    // The worker gets its own implicitly shared copy and never touches this object, so m_frame may
    // be replaced while it decodes.
    const QImage image = m_frame;
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [image] { return qrdecoder::decode(image, qrdecoder::Formats::All); }));
}
