#include "platform/qr_camera.h"

#include "platform/media_module.h"

namespace {

// The scanner without the media module: no camera, nothing found.
class NoQrCamera : public QrCamera
{
public:
    using QrCamera::QrCamera;
    bool isAvailable() const override { return false; }
    bool isRunning() const override { return false; }
    bool torchOn() const override { return false; }
    QImage frame() const override { return {}; }
    void start() override {}
    void stop() override {}
    QCoro::Task<void> toggleTorch() override { co_return; }
};

} // namespace

QrCamera *QrCamera::create(QObject *parent)
{
    if (const auto create = mediamodule::get<QrCamera>())
        return create(parent);
    return new NoQrCamera(parent);
}
