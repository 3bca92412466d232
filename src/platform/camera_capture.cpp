/*
 * Gives the page a camera object at once, whether or not the media module is open. With the module
 * ready, create() returns what makeCamera() makes; otherwise a deferred camera makes it later,
 * passes calls on to it and repeats its signals as its own. When the module has no entry to offer,
 * a camera that does nothing takes its place.
 */
#include "platform/camera_capture.h"

#include "platform/media_module.h"

#include <QPointer>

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

CameraCapture *makeCamera(QObject *parent)
{
    if (const auto entry = mediamodule::get<CameraCapture>())
        return entry()->create(parent);
    return new NoCamera(parent);
}

// A camera asked for before the module opened: the module's camera once it has.
class DeferredCamera : public CameraCapture
{
public:
    explicit DeferredCamera(QObject *parent) : CameraCapture(parent)
    {
        mediamodule::whenOpened(this, [this] {
            m_camera = makeCamera(this);
            // The signals are joined before start() below, so nothing the camera emits while
            // starting is missed.
            connect(m_camera, &CameraCapture::frameChanged, this, &CameraCapture::frameChanged);
            connect(m_camera, &CameraCapture::limitReached, this, &CameraCapture::limitReached);
            connect(m_camera, &CameraCapture::recordingChanged, this, &CameraCapture::recordingChanged);
            // Makes up for a start() that came before the camera existed; a stop() since then has
            // cleared the flag, and the camera stays off.
            if (m_started)
                m_camera->start();
        });
    }
    bool isFake() const override { return m_camera && m_camera->isFake(); }
    void start() override
    {
        m_started = true;
        if (m_camera)
            m_camera->start();
    }
    void stop() override
    {
        m_started = false;
        if (m_camera)
            m_camera->stop();
    }
    QImage frame() const override { return m_camera ? m_camera->frame() : QImage(); }
    QCoro::Task<std::optional<QString>> takePhoto(int quality) override
    {
        // The page may delete this object while the coroutine is suspended. The guarded pointer
        // turns null then, and has to be tested before m_camera, which is a member of the deleted
        // object.
        QPointer<DeferredCamera> self(this);
        co_await mediamodule::opened();
        if (!self || !m_camera)
            co_return std::nullopt;
        co_return co_await m_camera->takePhoto(quality);
    }
    bool startRecording() override { return m_camera && m_camera->startRecording(); }
    bool isRecording() const override { return m_camera && m_camera->isRecording(); }
    qint64 recordedMs() const override { return m_camera ? m_camera->recordedMs() : 0; }
    QCoro::Task<std::optional<QString>> stopRecording() override
    {
        // No wait here, unlike takePhoto(): without a camera startRecording() has answered false,
        // so there is no clip to finish.
        if (!m_camera)
            co_return std::nullopt;
        co_return co_await m_camera->stopRecording();
    }

private:
    CameraCapture *m_camera = nullptr; // a child, made once the module opened
    // What the page last asked for, kept even while there is no camera to pass it to.
    bool m_started = false;
};

} // namespace

QCoro::Task<bool> CameraCapture::available()
{
    co_await mediamodule::opened();
    // Looked up only after the wait; a null entry counts as no camera.
    const auto entry = mediamodule::get<CameraCapture>();
    co_return entry && entry()->available();
}

CameraCapture *CameraCapture::create(QObject *parent)
{
    if (mediamodule::ready())
        return makeCamera(parent);
    return new DeferredCamera(parent);
}
