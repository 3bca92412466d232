/*
 * Decodes a sticker into frames scaled for display and works out from their delays which one is
 * due. The two lists run in parallel, one delay per image, and the timing methods wrap the elapsed
 * time at the sum of the delays.
 */
#include "core/sticker/sticker_frames.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

int StickerFrames::totalMs() const
{
    int total = 0;
    for (int d : delays)
        total += d;
    return total;
}

int StickerFrames::frameAt(qint64 elapsedMs) const
{
    if (images.size() < 2)
        return 0;
    const int total = totalMs();
    if (total <= 0)
        return 0;
    // With delays 100, 50 and 200 the loop is 350 ms: 470 wraps to 120, less 100 leaves 20, which
    // is below 50, so frame 1 shows.
    qint64 t = elapsedMs % total;
    for (int i = 0; i < delays.size(); ++i) {
        if (t < delays.at(i))
            return i;
        t -= delays.at(i);
    }
    return int(images.size()) - 1;
}

int StickerFrames::msToNextFrame(qint64 elapsedMs) const
{
    if (images.size() < 2)
        return -1;
    const int total = totalMs();
    if (total <= 0)
        return -1;
    qint64 t = elapsedMs % total;
    for (int i = 0; i < delays.size(); ++i) {
        // In that example frame 1 has 50 - 20 = 30 ms left.
        if (t < delays.at(i))
            return int(std::max<qint64>(1, delays.at(i) - t));
        t -= delays.at(i);
    }
    return 1;
}

qint64 StickerFrames::bytes() const
{
    qint64 n = 0;
    for (const QImage &i : images)
        n += i.sizeInBytes();
    return n;
}

StickerFrames StickerFrames::decode(const QString &path, QSize size)
{
    StickerFrames out;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxBytes || size.isEmpty())
        return out;
    QImageReader reader(path);
    reader.setAllocationLimit(64);
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty() || qint64(source.width()) * source.height() > kMaxPixels)
        return out;
    // Fitted inside the box, never enlarged.
    const QSize target = source.width() <= size.width() && source.height() <= size.height()
        ? source
        : source.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // A count of 0 means the format cannot tell, so such a file is read as animated.
    const bool animated = reader.supportsAnimation() && reader.imageCount() != 1;
    if (!animated)
        reader.setScaledSize(target);
    for (int i = 0; i < kMaxFrames; ++i) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        // Animated frames are read whole (a frame may build on the one before) and scaled
        // afterwards.
        if (frame.size() != target)
            frame = frame.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        out.images.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // Delays of 0 or less become 20 ms; a total of 0 would hold the animation on its first
        // frame.
        out.delays.append(std::max(20, reader.nextImageDelay()));
        if (!animated || !reader.canRead())
            break;
    }
    return out;
}
