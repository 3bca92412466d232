#pragma once
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>

// The back camera as a code scanner: preview frames for the page, and the text of any code
// (every format) found in the newest frame, looked for every 250 ms off the UI thread.
// Without a camera it is unavailable and finds nothing. JIXUN_FAKE_CAMERA=<picture> feeds
// that still picture instead (read again when the file changes), to try and test the
// scanner on a machine without a camera.
// Made by the media module (platform/media_module.h, qt_qr_camera.h): Qt Multimedia loads
// with the first one.
class QrCamera : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDetectIntervalMs = 250;
    static constexpr const char *kFakeCameraVariable = "JIXUN_FAKE_CAMERA";

    // The scanner; an unavailable one when the media module cannot be opened.
    static QrCamera *create(QObject *parent = nullptr);

    virtual bool isAvailable() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool torchOn() const = 0;
    // The newest preview frame (null until one arrived).
    virtual QImage frame() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Switches the torch where the camera has one; does nothing otherwise, never fails.
    virtual QCoro::Task<void> toggleTorch() = 0;

    static constexpr const char *kModuleKey = "QrCamera";
    using ModuleFactory = QrCamera *(*)(QObject *parent);

signals:
    void frameChanged();
    // A code's text; at most one per interval, none while stopped.
    void detected(const QString &text);

protected:
    using QObject::QObject;
};
