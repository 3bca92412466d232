#pragma once
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>

class QCamera;
class QMediaCaptureSession;
class QTimer;
class QVideoSink;

// The back camera as a code scanner: preview frames for the page, and the text of any code
// (every format) found in the newest frame, looked for every 250 ms off the UI thread.
// Without a camera it is unavailable and finds nothing. JIXUN_FAKE_CAMERA=<picture> feeds
// that still picture instead (read again when the file changes), to try and test the
// scanner on a machine without a camera.
class QrCamera : public QObject
{
    Q_OBJECT
public:
    explicit QrCamera(QObject *parent = nullptr);
    ~QrCamera() override;

    static constexpr int kDetectIntervalMs = 250;
    static constexpr const char *kFakeCameraVariable = "JIXUN_FAKE_CAMERA";

    bool isAvailable() const { return m_available; }
    bool isRunning() const { return m_running; }
    bool torchOn() const { return m_torch; }
    // The newest preview frame (null until one arrived).
    QImage frame() const { return m_frame; }

    void start();
    void stop();
    // Switches the torch where the camera has one; does nothing otherwise, never fails.
    QCoro::Task<void> toggleTorch();

signals:
    void frameChanged();
    // A code's text; at most one per interval, none while stopped.
    void detected(const QString &text);

private:
    void onVideoFrame(const QVideoFrame &frame);
    void detectTick();
    void readFake();

    bool m_available = false;
    bool m_running = false;
    bool m_torch = false;
    QString m_fakePath;
    QDateTime m_fakeStamp;
    qint64 m_fakeSize = -1;
    QImage m_frame;
    bool m_converting = false;
    bool m_decoding = false;
    quint64 m_generation = 0; // bumped by stop(): a decode started before it reports nothing
    QTimer *m_detect = nullptr;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
};
