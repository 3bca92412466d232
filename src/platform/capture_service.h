#pragma once
// The camera as the chat room uses it: one photo or one video, handed back as a local file.
// This machine has no phone camera: the photo comes from JIXUN_FAKE_CAMERA=<picture> when
// set (re-encoded at the asked quality into the private folder), and recording is never
// available. Callers fall back to the file dialog when the service is unavailable.
// Tests install a fake.
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class CaptureService
{
public:
    virtual ~CaptureService() = default;
    virtual bool photoAvailable() const;
    virtual bool videoAvailable() const;
    // The photo's file, or nothing when cancelled or unavailable.
    virtual QCoro::Task<std::optional<QString>> takePhoto(int quality);
    virtual QCoro::Task<std::optional<QString>> recordVideo();

    static CaptureService &instance();
    static void setInstance(CaptureService *service); // not owned; nullptr restores the built-in one
};
