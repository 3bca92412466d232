/*
 * Declares a camera capture that answers from its own fields: frame() returns m_frame as it
 * stands, and a non-null m_fakePicture is what marks the capture as fake. Taking a photo and
 * ending a recording are coroutines, so their results have to be awaited.
 */
#pragma once
// The chat room's camera through Qt Multimedia (in the media module).
#include "platform/camera_capture.h"

#include <QElapsedTimer>
#include <memory>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaRecorder;
class QAudioInput;
class QTimer;
class QVideoSink;
class Mp4ClipWriter;

class QtCameraCapture : public CameraCapture
{
    Q_OBJECT
public:
    static bool hasCamera();

    explicit QtCameraCapture(QObject *parent = nullptr);
    // Has to be defined where Mp4ClipWriter is a complete type, because the unique_ptr needs it to
    // delete m_fakeWriter.
    ~QtCameraCapture() override;

    bool isFake() const override { return !m_fakePicture.isNull(); }
    void start() override;
    void stop() override;
    QImage frame() const override { return m_frame; }
    QCoro::Task<std::optional<QString>> takePhoto(int quality) override;
    bool startRecording() override;
    bool isRecording() const override { return m_recording; }
    // The flag is tested first because elapsed() is undefined on a clock that was never started,
    // so m_clock must run before m_recording turns true.
    qint64 recordedMs() const override { return m_recording ? m_clock.elapsed() : 0; }
    QCoro::Task<std::optional<QString>> stopRecording() override;

private:
    void fakeTick();
    void writeFakeFrames(qint64 uptoMs);
    QString newFile(const QString &prefix, const QString &suffix) const;

    QImage m_fakePicture;
    QImage m_frame;
    QTimer *m_fakeTimer = nullptr;
    QTimer *m_limitTimer = nullptr;
    int m_fakeTick = 0;
    std::unique_ptr<Mp4ClipWriter> m_fakeWriter;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QImageCapture *m_imageCapture = nullptr;
    QMediaRecorder *m_recorder = nullptr;
    QAudioInput *m_audio = nullptr;
    QVideoSink *m_sink = nullptr;
    QString m_clipPath;
    QElapsedTimer m_clock;
    bool m_recording = false;
};
