/*
 * Writes the sticker's fields into a JSON object, text as std::string, sizes as numbers, animated
 * as a boolean.
 */
#include "core/sticker/sticker_models.h"

Json StickerItem::toPayload() const
{
    Json p = Json::object();
    p["url"] = json::toStd(url);
    p["format"] = json::toStd(format);
    p["width"] = width;
    p["height"] = height;
    p["packId"] = json::toStd(packId);
    p["stickerId"] = json::toStd(stickerId);
    p["animated"] = animated;
    return p;
}
