#pragma once
#include "utils/json.h"

#include <QString>

// One sticker of a pack; its file is an animated WebP on the sticker store.
struct StickerItem {
    QString packId;
    QString stickerId;
    QString url;
    int width = 512;
    int height = 512;
    QString format = QStringLiteral("webp");
    bool animated = true;

    // The sticker message's payload, members in wire order.
    Json toPayload() const;
    bool operator==(const StickerItem &) const = default;
};

struct StickerPack {
    QString id;
    QString name; // the tab's caption
    bool operator==(const StickerPack &) const = default;
};
