/*
 * Turns a sticker's source into a path on disk. Text that does not start with "http" counts as a
 * local path and is handed back for own content only, while a web address goes through the disk
 * cache.
 */
#include "core/sticker/global_sticker_cache.h"

#include "core/media/disk_file_cache.h"
#include "core/media/plain_http.h"

#include <QFileInfo>

GlobalStickerCache &GlobalStickerCache::instance()
{
    static GlobalStickerCache *s_instance = new GlobalStickerCache;
    return *s_instance;
}

GlobalStickerCache::GlobalStickerCache()
    : m_disk(new DiskFileCache({QStringLiteral("global_sticker_cache"), kStalePeriodMs, kMaxFiles, 120000, kMaxBytes,
                                plainhttp::kMaxStickerBytes},
                               this))
{
}

QCoro::Task<QString> GlobalStickerCache::getLocalFile(QString source, SourceTrust trust)
{
    if (source.isEmpty())
        co_return QString();
    if (!source.startsWith(QLatin1String("http"))) {
        if (trust == SourceTrust::Own)
            co_return source;
        co_return QString();
    }
    if (!plainhttp::isHttpUrl(source))
        co_return QString();
    const QString path = co_await m_disk->getSingleFile(source);
    // The path is tested again here, so callers get an empty string instead of a file that is not
    // there.
    co_return QFileInfo::exists(path) ? path : QString();
}
