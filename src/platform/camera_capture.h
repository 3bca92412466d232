#pragma once
// The camera of the chat room's 拍照 and 小视频: a live preview, one photo (QImageCapture,
// saved as JPEG at the asked quality) or one clip (QMediaRecorder: MP4, H.264 and AAC, at
// most kMaxVideoSeconds), each written into the private temporary folder.
// JIXUN_FAKE_CAMERA=<picture> stands in for a camera (tests, machines without one): the
// preview is that picture with a moving bar, the photo is the picture, and a clip is made of
// the preview's pictures for as long as it was recorded, without sound.
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <memory>
#include <optional>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaRecorder;
class QAudioInput;
class QTimer;
class QVideoSink;
class Mp4ClipWriter;

class CameraCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxVideoSeconds = 60;
    static constexpr int kFakeFps = 25;

    // A camera exists (or the stand-in is set).
    static bool available();

    explicit CameraCapture(QObject *parent = nullptr);
    ~CameraCapture() override;

    bool isFake() const { return !m_fakePicture.isNull(); }
    void start();
    void stop();
    // The newest preview picture (null until one arrived).
    QImage frame() const { return m_frame; }

    // The photo's file, or nothing when the camera could not take one.
    QCoro::Task<std::optional<QString>> takePhoto(int quality);

    bool startRecording();
    bool isRecording() const { return m_recording; }
    qint64 recordedMs() const { return m_recording ? m_clock.elapsed() : 0; }
    // The clip's file, or nothing when it could not be made.
    QCoro::Task<std::optional<QString>> stopRecording();

signals:
    void frameChanged();
    // The length limit was reached: the page stops the recording.
    void limitReached();
    void recordingChanged(bool recording);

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
