#include "platform/video_compressor.h"

#include "platform/media_module.h"
#include "utils/worker_pools.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// GStreamer waits in the media module until a video is first compressed.
const VideoCompressorBackend *backend()
{
    const auto create = mediamodule::get<VideoCompressorBackend>();
    return create ? create() : nullptr;
}

QThreadPool *compressionPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("Compress"));
        workerpools::add(p);
        return p;
    }();
    return pool;
}

} // namespace

bool VideoCompressor::available()
{
    const VideoCompressorBackend *b = backend();
    return b && b->available();
}

QString VideoCompressor::encoderNames()
{
    const VideoCompressorBackend *b = backend();
    return b ? b->encoderNames() : QString();
}

QSize VideoCompressor::scaledSize(QSize size, int maxLongSide)
{
    if (size.width() <= 0 || size.height() <= 0 || maxLongSide < 2)
        return {};
    const int longSide = std::max(size.width(), size.height());
    const double scale = longSide > maxLongSide ? double(maxLongSide) / longSide : 1.0;
    // Down to even sides (a 1-pixel side becomes 2: no H.264 picture is narrower).
    const auto even = [](double v) { return std::max(2, int(v) & ~1); };
    return {even(size.width() * scale), even(size.height() * scale)};
}

QCoro::Task<VideoCompressor::Result> VideoCompressor::compress(QString source, QString target, Settings settings,
                                                               Progress progress, CancelFlag cancel)
{
    QFile::remove(target);
    // The encoders live in the media module: the window's thread has it opened on a worker.
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        co_await mediamodule::opened();
    // Progress crosses to this thread through a relay that goes with this call: a report
    // still queued when the work ends is dropped, never delivered after the result.
    auto relay = std::make_unique<QObject>();
    std::function<void(double)> report;
    if (progress) {
        QObject *r = relay.get();
        report = [r, progress](double p) { QMetaObject::invokeMethod(r, [progress, p] { progress(p); }, Qt::QueuedConnection); };
    }
    QFuture<Result> work = QtConcurrent::run(compressionPool(), [source, target, settings, cancel, report] {
        if (cancel.isCancelled())
            return Result{Status::Cancelled, {}};
        const VideoCompressorBackend *b = backend();
        if (!b)
            return Result{Status::Unavailable, QStringLiteral("媒体模块无法加载: ") + mediamodule::error()};
        return b->run(source, target, settings, cancel, report);
    });
    Result result = co_await work;
    relay.reset();
    if (result.ok()) {
        const qint64 before = QFileInfo(source).size();
        const qint64 after = QFileInfo(target).size();
        if (after >= before) {
            result.status = Status::NotSmaller;
            result.error = QStringLiteral("%1 → %2 字节").arg(before).arg(after);
        }
    }
    if (!result.ok()) {
        QFile::remove(target);
        if (result.status != Status::Cancelled)
            qDebug().noquote() << "[Video] 不压缩，发送原文件:" << result.error;
    }
    co_return result;
}
