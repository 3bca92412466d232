#pragma once
// The camera of the chat room's 拍照 and 小视频: a live preview, one photo (QImageCapture,
// saved as JPEG at the asked quality) or one clip (QMediaRecorder: MP4, H.264 and AAC, at
// most kMaxVideoSeconds), each written into the private temporary folder.
// JIXUN_FAKE_CAMERA=<picture> stands in for a camera (tests, machines without one): the
// preview is that picture with a moving bar, the photo is the picture, and a clip is made of
// the preview's pictures for as long as it was recorded, without sound.
// The camera is made by the media module (platform/media_module.h, qt_camera_capture.h):
// Qt Multimedia loads with the first one.
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <optional>

class CameraCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxVideoSeconds = 60;
    static constexpr int kFakeFps = 25;

    // A camera exists (or the stand-in is set); asked once the media module opened off the
    // window's thread.
    static QCoro::Task<bool> available();
    // The camera; one that shows and records nothing when the media module cannot be opened.
    // Made before the module opened, it starts showing once it has (a photo or a clip asked
    // for meanwhile waits; a recording cannot start yet).
    static CameraCapture *create(QObject *parent = nullptr);

    virtual bool isFake() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The newest preview picture (null until one arrived).
    virtual QImage frame() const = 0;
    // The photo's file, or nothing when the camera could not take one.
    virtual QCoro::Task<std::optional<QString>> takePhoto(int quality) = 0;
    virtual bool startRecording() = 0;
    virtual bool isRecording() const = 0;
    virtual qint64 recordedMs() const = 0;
    // The clip's file, or nothing when it could not be made.
    virtual QCoro::Task<std::optional<QString>> stopRecording() = 0;

    // The module's entry: whether a camera exists, and the camera.
    struct Module {
        bool (*available)();
        CameraCapture *(*create)(QObject *parent);
    };
    static constexpr const char *kModuleKey = "CameraCapture";
    using ModuleFactory = const Module *(*)();

signals:
    void frameChanged();
    // The length limit was reached: the page stops the recording.
    void limitReached();
    void recordingChanged(bool recording);

protected:
    using QObject::QObject;
};
