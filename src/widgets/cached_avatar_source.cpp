#include "widgets/cached_avatar_source.h"

#include "core/media/avatar_preload_guard.h"
#include "core/media/global_image_cache.h"

bool CachedAvatarSource::needPreload(const QString &url) { return AvatarPreloadGuard::need(url); }

void CachedAvatarSource::preload(const QString &url) { GlobalImageCache::instance().preload(url); }

QCoro::Task<QByteArray> CachedAvatarSource::bytes(QString url)
{
    auto task = GlobalImageCache::instance().getBytes(url);
    QByteArray data = co_await std::move(task);
    co_return data;
}
