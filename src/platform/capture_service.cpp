/*
 * Serves the chat room's photo from a picture file named in the environment, and reports video as
 * unavailable. takePhoto() finds the source and the target folder on the calling thread, then
 * leaves decoding and encoding to the background pool. Callers reach the service through
 * instance(), which prefers an installed override.
 */
#include "platform/capture_service.h"

#include "platform/qr_camera.h"
#include "utils/private_dir.h"
#include "utils/background_pool.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

CaptureService *s_override = nullptr;

QString fakePhotoSource()
{
    // Read anew on each call; a path that is not an existing file counts as unset.
    const QString path = qEnvironmentVariable(QrCamera::kFakeCameraVariable);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

} // namespace

bool CaptureService::photoAvailable() const
{
    return !fakePhotoSource().isEmpty();
}

bool CaptureService::videoAvailable() const
{
    return false;
}

QCoro::Task<std::optional<QString>> CaptureService::takePhoto(int quality)
{
    const QString source = fakePhotoSource();
    const QString dir = privatedir::temporary();
    if (source.isEmpty() || dir.isEmpty())
        co_return std::nullopt;
    // The work captures copies and not the service, so it does not depend on the service's
    // lifetime.
    QFuture<std::optional<QString>> work = QtConcurrent::run(backgroundPool(), [source, dir, quality]() -> std::optional<QString> {
        QImageReader reader(source);
        // Applies the source's orientation tag to the pixels, as the saved JPEG does not carry it.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        const QString out = dir + QStringLiteral("/IMG_") + QString::number(QDateTime::currentMSecsSinceEpoch())
                            + QStringLiteral(".jpg");
        if (!image.save(out, "JPEG", quality))
            return std::nullopt;
        return out;
    });
    co_return co_await work;
}

QCoro::Task<std::optional<QString>> CaptureService::recordVideo()
{
    co_return std::nullopt;
}

CaptureService &CaptureService::instance()
{
    static CaptureService builtIn;
    // Chosen on each call: a reference taken before setInstance() still points to the former
    // service.
    return s_override ? *s_override : builtIn;
}

void CaptureService::setInstance(CaptureService *service)
{
    s_override = service;
}
