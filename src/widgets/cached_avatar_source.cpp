/*
 * Bridges the avatar source interface to the app's image cache and preload guard, reading the
 * cached file's bytes on request.
 */
#include "widgets/cached_avatar_source.h"

#include "core/media/avatar_preload_guard.h"
#include "core/media/global_image_cache.h"
#include "core/media/image_decoder.h"

#include <QFile>

bool CachedAvatarSource::needPreload(const QString &url) { return AvatarPreloadGuard::need(url); }

void CachedAvatarSource::preload(const QString &url) { GlobalImageCache::instance().preload(url); }

QCoro::Task<QByteArray> CachedAvatarSource::bytes(QString url)
{
    auto task = GlobalImageCache::instance().localFile(url);
    const QString path = co_await std::move(task);
    // Past the decoder's byte cap the file is never read into memory.
    QFile f(path);
    // A missing path, an oversized file and a failed open all give the empty result; a file of
    // exactly kMaxBytes is still read.
    if (path.isEmpty() || f.size() > ImageDecoder::kMaxBytes || !f.open(QIODevice::ReadOnly))
        co_return QByteArray();
    co_return f.readAll();
}
