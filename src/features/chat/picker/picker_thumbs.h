#pragma once
// Thumbnails of photo-library assets for the picker grids, read through the library once
// and kept in a process-wide LRU (by decoded size), so a cell shown again, on this page or
// a later one, is painted from memory.
#include "platform/photo_library.h"
#include "utils/lru_cache.h"

#include <QImage>
#include <QObject>
#include <QSet>

class QPainter;

class PickerThumbs : public QObject
{
    Q_OBJECT
public:
    using Cache = LruCache<QString, QImage>;

    // `cache` outlives the loader (one of the process-wide ones below).
    PickerThumbs(Cache &cache, QSize size, QObject *parent = nullptr);

    // The thumbnail of `asset` when it is there; else a null image, and a read starts
    // (once at a time per asset) that ends in `loaded`.
    QImage get(const PhotoAsset &asset);

    // The album grids' 200 px and the avatar picker's 300 px thumbnails.
    static Cache &albumCache();
    static Cache &avatarCache();
    static constexpr qint64 kCacheBytes = 48LL * 1024 * 1024;

    // Paints `image` cropped to fill `cell`, or a light grey square while there is none.
    static void paintCover(QPainter &p, const QRect &cell, const QImage &image);
    // The asset's local file: the library's own, else its full bytes written to the private
    // temporary folder as the asset id (made safe as a name) + ".mp4" or ".jpg"; empty
    // when it has neither.
    static QCoro::Task<QString> localFile(PhotoAsset asset);

signals:
    void loaded(const QString &assetId);

private:
    QCoro::Task<void> load(PhotoAsset asset);

    Cache &m_cache;
    QSize m_size;
    QSet<QString> m_loading;
};
