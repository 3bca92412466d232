#pragma once
#include <QByteArrayView>
#include <QSize>
#include <optional>

// The pixel size of a PNG or JPEG read from its header, without decoding the image.
class ImageDimensions
{
public:
    static constexpr qsizetype kMinHeaderBytes = 24;
    // nullopt for other formats, short or broken headers, and zero sizes.
    static std::optional<QSize> fromBytes(QByteArrayView bytes);
};
