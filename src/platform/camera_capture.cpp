#include "platform/camera_capture.h"

#include "platform/media_module.h"

namespace {

// What the page gets when the media module cannot be opened: shows and records nothing.
class NoCamera : public CameraCapture
{
public:
    using CameraCapture::CameraCapture;
    bool isFake() const override { return false; }
    void start() override {}
    void stop() override {}
    QImage frame() const override { return {}; }
    QCoro::Task<std::optional<QString>> takePhoto(int) override { co_return std::nullopt; }
    bool startRecording() override { return false; }
    bool isRecording() const override { return false; }
    qint64 recordedMs() const override { return 0; }
    QCoro::Task<std::optional<QString>> stopRecording() override { co_return std::nullopt; }
};

} // namespace

bool CameraCapture::available()
{
    const auto entry = mediamodule::get<CameraCapture>();
    return entry && entry()->available();
}

CameraCapture *CameraCapture::create(QObject *parent)
{
    if (const auto entry = mediamodule::get<CameraCapture>())
        return entry()->create(parent);
    return new NoCamera(parent);
}
