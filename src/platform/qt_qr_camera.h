/*
 * Declares a scanner that keeps one current picture in m_frame, filled from the camera's sink or
 * from a file, and searches it for codes on a timer.
 */
#pragma once
// The code scanner through Qt Multimedia's camera (in the media module).
#include "platform/qr_camera.h"

#include <QDateTime>
#include <QVideoFrame>

class QCamera;
class QMediaCaptureSession;
class QTimer;
class QVideoSink;

class QtQrCamera : public QrCamera
{
    Q_OBJECT
public:
    explicit QtQrCamera(QObject *parent = nullptr);
    ~QtQrCamera() override;

    bool isAvailable() const override { return m_available; }
    bool isRunning() const override { return m_running; }
    bool torchOn() const override { return m_torch; }
    QImage frame() const override { return m_frame; }
    void start() override;
    void stop() override;
    QCoro::Task<void> toggleTorch() override;

private:
    void onVideoFrame(const QVideoFrame &frame);
    void detectTick();
    void readFake();

    bool m_available = false;
    bool m_running = false;
    bool m_torch = false;
    QString m_fakePath;
    QDateTime m_fakeStamp;
    // No file has this size, so the first look counts as a change.
    qint64 m_fakeSize = -1;
    QImage m_frame;
    // This flag and m_decoding each allow one background job of their kind at a time.
    bool m_converting = false;
    bool m_decoding = false;
    quint64 m_generation = 0; // bumped by stop(): a decode started before it reports nothing
    QTimer *m_detect = nullptr;
    // Null when a file stands in or no camera was found.
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
};
