#include "core/media/image_decoder.h"

#include "core/media/disk_file_cache.h"
#include "core/media/global_image_cache.h"
#include "core/media/image_saver.h"
#include "utils/worker_pools.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <coroutine>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The size to read at, in the file's own orientation: the box (turned when the file is
// stored turned), never larger than the picture itself.
QSize readSize(QSize source, QSize box, ImageFit fit, bool turned)
{
    if (turned)
        box.transpose();
    QSize t = source.scaled(box, fit == ImageFit::Fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    if (t.width() > source.width() || t.height() > source.height())
        t = source;
    return t.expandedTo(QSize(1, 1));
}

// The centre of `img` in the box's aspect, cut round for Circle.
QImage cutToBox(const QImage &img, QSize box, ImageFit fit)
{
    if (fit == ImageFit::Fit)
        return img;
    const QSize cut = box.scaled(img.size(), Qt::KeepAspectRatio).boundedTo(img.size());
    QImage out = cut == img.size()
                     ? img
                     : img.copy((img.width() - cut.width()) / 2, (img.height() - cut.height()) / 2, cut.width(), cut.height());
    if (fit != ImageFit::Circle)
        return out;
    QImage round(out.size(), QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, out.width(), out.height()));
    p.setClipPath(circle);
    p.drawImage(0, 0, out);
    p.end();
    return round;
}

} // namespace

ImageDecoder &ImageDecoder::instance()
{
    static ImageDecoder decoder;
    return decoder;
}

ImageDecoder::ImageDecoder()
{
    // Two threads: a huge picture in one never holds up the avatars in the other.
    m_pool.setMaxThreadCount(2);
    m_pool.setObjectName(QStringLiteral("ImageDecoder"));
    // Stopped before the application object goes: the decoder itself lives until after it.
    // What is queued then still runs, and ends at once (decode() reads nothing once the
    // program stops): each awaiting caller is answered, where a dropped job's never is.
    workerpools::add(&m_pool, workerpools::Queued::Finish);
    m_images.setMaxCost(kCacheKb);
}

QString ImageDecoder::keyOf(const QString &source, QSize size, ImageFit fit)
{
    return QStringLiteral("%1:%2x%3:").arg(int(fit)).arg(size.width()).arg(size.height()) + source;
}

QImage ImageDecoder::decode(QIODevice *device, QSize size, ImageFit fit, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!device || size.isEmpty())
        return fail(QStringLiteral("no picture asked for"));
    // The program is ending: not even the header is read (the format plugins go with Qt).
    if (workerpools::stopping())
        return fail(QStringLiteral("quitting"));
    if (!device->isSequential() && device->size() > kMaxBytes)
        return fail(QStringLiteral("file too large"));
    QImageReader reader(device);
    reader.setAllocationLimit(kAllocationLimitMb);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid()) {
        if (source.isEmpty() || qint64(source.width()) * source.height() > kMaxPixels)
            return fail(QStringLiteral("picture too large"));
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        reader.setScaledSize(readSize(source, size, fit, turned));
    }
    // The program is ending: the long part is not begun.
    if (workerpools::stopping())
        return fail(QStringLiteral("quitting"));
    QImage img = reader.read();
    if (img.isNull())
        return fail(reader.errorString());
    if (!source.isValid()) {
        // The format told no size up front: bring the whole frame down to the box now.
        if (qint64(img.width()) * img.height() > kMaxPixels)
            return fail(QStringLiteral("picture too large"));
        img = img.scaled(readSize(img.size(), size, fit, false), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    img = cutToBox(img, size, fit);
    // Blit-ready on the UI thread: no conversion when it becomes a pixmap.
    img.convertTo(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return img;
}

QImage ImageDecoder::decodeFile(const QString &path, QSize size, ImageFit fit, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    return decode(&f, size, fit, error);
}

bool ImageDecoder::knownFailure(const QString &source) const
{
    if (m_badSources.contains(source))
        return true;
    const auto it = m_fetchFailed.constFind(source);
    if (it == m_fetchFailed.constEnd())
        return false;
    // A refused address stays failed until the user retries; another is asked again later.
    return now() - *it < kRetryFetchMs || GlobalImageCache::instance().disk().isRefused(source);
}

bool ImageDecoder::hasFailed(const QString &source) const { return knownFailure(source); }

qint64 ImageDecoder::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

void ImageDecoder::retry(const QString &source)
{
    m_badSources.remove(source);
    m_fetchFailed.remove(source);
    GlobalImageCache::instance().disk().retry(source);
    emit ready(source);
}

QImage ImageDecoder::cached(const QString &source, QSize size, ImageFit fit) const
{
    const QImage *img = m_images.object(keyOf(source, size, fit));
    return img ? *img : QImage();
}

QImage ImageDecoder::request(const QString &source, QSize size, ImageFit fit, SourceTrust trust)
{
    if (source.isEmpty() || size.isEmpty())
        return {};
    const QString key = keyOf(source, size, fit);
    if (const QImage *img = m_images.object(key))
        return *img;
    if (m_inflight.contains(key) || knownFailure(source))
        return {};
    start(key, source, size, fit, trust);
    return cached(source, size, fit); // a picture on disk may be done already
}

void ImageDecoder::request(const QString &source, QSize size, ImageFit fit, SourceTrust trust, QObject *context,
                           std::function<void(const QImage &)> done)
{
    const QImage img = request(source, size, fit, trust);
    const QString key = keyOf(source, size, fit);
    if (img.isNull() && m_inflight.contains(key)) {
        m_waiters[key].append({QPointer<QObject>(context), std::move(done)});
        return;
    }
    if (context)
        done(img);
}

QCoro::Task<QImage> ImageDecoder::load(QString source, QSize size, ImageFit fit, SourceTrust trust)
{
    const QImage img = request(source, size, fit, trust);
    const QString key = keyOf(source, size, fit);
    if (!img.isNull() || !m_inflight.contains(key))
        co_return img;
    co_return co_await waitFor(key);
}

QCoro::Task<QImage> ImageDecoder::decodeBytes(QString source, QByteArray bytes, QSize size, ImageFit fit)
{
    if (source.isEmpty() || size.isEmpty())
        co_return QImage();
    const QString key = keyOf(source, size, fit);
    if (const QImage *img = m_images.object(key))
        co_return *img;
    if (m_badSources.contains(source))
        co_return QImage();
    if (!m_inflight.contains(key)) {
        m_inflight.insert(key);
        runBytes(key, source, std::move(bytes), size, fit);
        if (!m_inflight.contains(key))
            co_return cached(source, size, fit);
    }
    co_return co_await waitFor(key);
}

QCoro::Task<QImage> ImageDecoder::waitFor(QString key)
{
    // Resumed straight from finish() for its own key. (Awaiting the `finished` signal would
    // resume through queued calls: two decodes finishing in one turn left a second call
    // aimed at an awaiter that was already gone.)
    struct Awaiter {
        ImageDecoder *decoder;
        QString key;
        QImage image;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            decoder->m_waiters[key].append({QPointer<QObject>(decoder), [this, handle](const QImage &img) {
                                                image = img;
                                                handle.resume();
                                            }});
        }
        QImage await_resume() { return std::move(image); }
    };
    // A named awaiter: GCC 12 may destroy a temporary one twice.
    Awaiter awaiter{this, std::move(key), {}};
    QImage image = co_await awaiter;
    co_return image;
}

void ImageDecoder::start(const QString &key, const QString &source, QSize size, ImageFit fit, SourceTrust trust)
{
    m_inflight.insert(key);
    run(key, source, size, fit, trust);
}

QCoro::Task<void> ImageDecoder::run(QString key, QString source, QSize size, ImageFit fit, SourceTrust trust)
{
    QString path;
    if (imagesaver::isNetwork(source)) {
        auto fetch = GlobalImageCache::instance().localFile(source);
        path = co_await std::move(fetch);
        if (path.isEmpty()) {
            finish(key, source, {QImage(), true});
            co_return;
        }
    } else if (trust == SourceTrust::Own) {
        path = source;
    } else {
        // A peer's message naming a file on this machine is never read.
        finish(key, source, {});
        co_return;
    }
    QFuture<QImage> work = QtConcurrent::run(&m_pool, [path, size, fit] { return decodeFile(path, size, fit); });
    const QImage img = co_await work;
    finish(key, source, {img, false});
}

QCoro::Task<void> ImageDecoder::runBytes(QString key, QString source, QByteArray bytes, QSize size, ImageFit fit)
{
    if (bytes.isEmpty()) {
        finish(key, source, {QImage(), true});
        co_return;
    }
    QFuture<QImage> work = QtConcurrent::run(&m_pool, [bytes, size, fit] {
        QBuffer buf;
        buf.setData(bytes);
        buf.open(QIODevice::ReadOnly);
        return decode(&buf, size, fit);
    });
    const QImage img = co_await work;
    finish(key, source, {img, false});
}

void ImageDecoder::finish(const QString &key, const QString &source, const Outcome &outcome)
{
    m_inflight.remove(key);
    if (outcome.image.isNull()) {
        if (outcome.fetchFailed)
            m_fetchFailed.insert(source, now());
        else
            m_badSources.insert(source);
    } else {
        m_fetchFailed.remove(source);
        m_images.insert(key, new QImage(outcome.image), int(qMax<qsizetype>(1, outcome.image.sizeInBytes() / 1024)));
    }
    const QList<Waiter> waiters = m_waiters.take(key);
    for (const Waiter &w : waiters) {
        if (w.context)
            w.done(outcome.image);
    }
    emit finished(key, outcome.image);
    emit ready(source);
}

void ImageDecoder::clear()
{
    m_images.clear();
    m_badSources.clear();
    m_fetchFailed.clear();
}
