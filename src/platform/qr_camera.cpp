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

QrCamera *makeScanner(QObject *parent)
{
    if (const auto create = mediamodule::get<QrCamera>())
        return create(parent);
    return new NoQrCamera(parent);
}

// A scanner asked for before the module opened: the module's scanner once it has. Until
// then it is taken to have a camera (the page does not say there is none before it knows).
class DeferredQrCamera : public QrCamera
{
public:
    explicit DeferredQrCamera(QObject *parent) : QrCamera(parent)
    {
        mediamodule::whenOpened(this, [this] {
            m_scanner = makeScanner(this);
            connect(m_scanner, &QrCamera::frameChanged, this, &QrCamera::frameChanged);
            connect(m_scanner, &QrCamera::detected, this, &QrCamera::detected);
            if (m_started)
                m_scanner->start();
            emit frameChanged(); // whether there is a camera is known now
        });
    }
    bool isAvailable() const override { return !m_scanner || m_scanner->isAvailable(); }
    bool isRunning() const override { return m_scanner && m_scanner->isRunning(); }
    bool torchOn() const override { return m_scanner && m_scanner->torchOn(); }
    QImage frame() const override { return m_scanner ? m_scanner->frame() : QImage(); }
    void start() override
    {
        m_started = true;
        if (m_scanner)
            m_scanner->start();
    }
    void stop() override
    {
        m_started = false;
        if (m_scanner)
            m_scanner->stop();
    }
    QCoro::Task<void> toggleTorch() override
    {
        if (m_scanner)
            co_await m_scanner->toggleTorch();
    }

private:
    QrCamera *m_scanner = nullptr; // a child, made once the module opened
    bool m_started = false;
};

} // namespace

QrCamera *QrCamera::create(QObject *parent)
{
    if (mediamodule::ready())
        return makeScanner(parent);
    return new DeferredQrCamera(parent);
}
