/*
 * Serves thumbnails from a shared cache and fills it in the background: a painter calls get, gets
 * a null image on a miss, and repaints on `loaded`, when the cache has the picture. Apart from
 * that, it draws images cropped to a cell and turns an asset into a file path, writing a temporary
 * copy if the library has no file.
 */
#include "features/chat/picker/picker_thumbs.h"

#include "utils/private_dir.h"
#include "utils/private_file.h"
#include "utils/background_pool.h"

#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

PickerThumbs::PickerThumbs(Cache &cache, QSize size, QObject *parent) : QObject(parent), m_cache(cache), m_size(size) {}

PickerThumbs::Cache &PickerThumbs::albumCache()
{
    static Cache cache(kCacheBytes);
    return cache;
}

PickerThumbs::Cache &PickerThumbs::avatarCache()
{
    static Cache cache(kCacheBytes);
    return cache;
}

QImage PickerThumbs::get(const PhotoAsset &asset)
{
    if (const QImage *hit = m_cache.find(asset.id))
        return *hit;
    if (!m_loading.contains(asset.id)) {
        // Marked before the call, since load runs at once up to its first wait; repaints meanwhile
        // start no second read.
        m_loading.insert(asset.id);
        load(asset);
    }
    return {};
}

QCoro::Task<void> PickerThumbs::load(PhotoAsset asset)
{
    QPointer<PickerThumbs> self(this);
    auto read = PhotoLibrary::instance().thumbnail(asset, m_size);
    const QByteArray bytes = co_await std::move(read);
    // The loader may be deleted during the read, so members are touched only after this check.
    if (!self)
        co_return;
    // Kept loading when there is no thumbnail: the cell stays grey and is not asked again.
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes))
        co_return;
    // Unmarked so that an image later evicted from the cache can be read again.
    m_loading.remove(asset.id);
    m_cache.insert(asset.id, image, image.sizeInBytes());
    emit loaded(asset.id);
}

void PickerThumbs::paintCover(QPainter &p, const QRect &cell, const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        p.fillRect(cell, QColor(0xEE, 0xEE, 0xEE));
        return;
    }
    // A 400x200 image in a 100x100 cell becomes 200x100, and the clip cuts off half its width.
    const QSizeF scaled = QSizeF(image.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(cell.center().x() + 0.5 - scaled.width() / 2, cell.center().y() + 0.5 - scaled.height() / 2,
                        scaled.width(), scaled.height());
    p.save();
    p.setClipRect(cell, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

QCoro::Task<QString> PickerThumbs::localFile(PhotoAsset asset)
{
    auto find = PhotoLibrary::instance().file(asset);
    const QString file = co_await std::move(find);
    if (!file.isEmpty())
        co_return file;
    auto read = PhotoLibrary::instance().fullBytes(asset);
    const std::optional<QByteArray> bytes = co_await std::move(read);
    const QString dir = privatedir::temporary();
    if (!bytes || dir.isEmpty())
        co_return QString();
    QString name = asset.id;
    // An id may hold separators: "a/b:1" becomes "a_b_1", and only the last 120 characters are
    // kept.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString path = dir + QLatin1Char('/') + name.right(120) + (asset.video ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
    const QByteArray data = *bytes;
    // The lambda owns copies of path and data, as it runs on another thread; a failed write yields
    // an empty path.
    QFuture<bool> write = QtConcurrent::run(backgroundPool(), [path, data] { return privatefile::write(path, data); });
    co_return co_await write ? path : QString();
}
