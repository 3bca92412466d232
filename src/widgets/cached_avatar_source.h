#pragma once
#include "widgets/avatar_image_source.h"

// Letter avatars' pictures from the app's disk image cache.
class CachedAvatarSource : public AvatarImageSource
{
public:
    bool needPreload(const QString &url) override;
    void preload(const QString &url) override;
    QCoro::Task<QByteArray> bytes(QString url) override;
};
