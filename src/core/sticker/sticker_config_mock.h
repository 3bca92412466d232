#pragma once
// The built-in sticker catalogue: two packs of animated WebP stickers on the sticker store.
#include "core/sticker/sticker_models.h"

#include <QList>

class StickerConfigMock
{
public:
    static QList<StickerPack> packs();
    // "bq1" has one sticker; every other id gives the 101 stickers of pack "webp".
    // Built anew on every call.
    static QList<StickerItem> stickersByPack(const QString &packId);

    // The store's origin: the setting "sticker/storeOrigin" (https; plain http only on
    // loopback), else the server's origin, which fronts the object store.
    static QString storeOrigin();
    // storeOrigin() + "/im/sticker".
    static QString baseUrl();

    static const char *const kOriginSettingKey;
    static constexpr qint64 kFirstFile = 158213602;
    static constexpr qint64 kLastFile = 158213702;
};
