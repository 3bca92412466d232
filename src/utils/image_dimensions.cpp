/*
 * Recognises PNG or JPEG by the leading bytes, then reads the big-endian size from PNG's fixed
 * offsets or by walking JPEG segments to a frame header.
 */
#include "utils/image_dimensions.h"

namespace {
quint32 be32(const uchar *p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint16 be16(const uchar *p) { return quint16(p[0] << 8 | p[1]); }
} // namespace

std::optional<QSize> ImageDimensions::fromBytes(QByteArrayView bytes)
{
    const qsizetype len = bytes.size();
    // The 24 bytes cover PNG's width at 16 to 19 and height at 20 to 23, so those reads need no
    // further check.
    if (len < kMinHeaderBytes)
        return std::nullopt;
    const auto *b = reinterpret_cast<const uchar *>(bytes.data());

    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        const quint32 w = be32(b + 16);
        const quint32 h = be32(b + 20);
        // Sizes beyond int are as broken as zero ones.
        if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
            return std::nullopt;
        return QSize(int(w), int(h));
    }

    if (b[0] == 0xFF && b[1] == 0xD8) {
        qsizetype pos = 2;
        // Keeps the size fields, which end at pos + 8, inside the buffer.
        while (pos + 9 < len) {
            if (b[pos] != 0xFF) {
                ++pos;
                continue;
            }
            const uchar marker = b[pos + 1];
            if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
                const int h = be16(b + pos + 5);
                const int w = be16(b + pos + 7);
                if (w > 0 && h > 0)
                    return QSize(w, h);
                return std::nullopt;
            }
            // End of image or start of scan: no frame header came first, so the search stops.
            if (marker == 0xD9 || marker == 0xDA)
                return std::nullopt;
            // The length counts its own two bytes but not the marker: 16 moves pos by 18.
            if (pos + 3 < len)
                pos += 2 + be16(b + pos + 2);
            else
                pos += 2;
        }
        return std::nullopt;
    }
    return std::nullopt;
}
