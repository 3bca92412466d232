#pragma once
// The frames of a sticker file (animated WebP or GIF, or a still picture) decoded at the
// size it is shown, meant for a worker thread, within fixed caps: the file's bytes, the
// picture's pixels, the frames kept.
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

struct StickerFrames
{
    static constexpr qint64 kMaxBytes = 8LL * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 4LL * 1000 * 1000;
    static constexpr int kMaxFrames = 48;

    QList<QImage> images; // each fitted inside the asked size, aspect kept
    QList<int> delays;    // milliseconds before the next frame

    int totalMs() const;
    // The frame to show `elapsedMs` into a loop.
    int frameAt(qint64 elapsedMs) const;
    // How long the frame shown `elapsedMs` into a loop stays (at least 1); -1 for a still.
    int msToNextFrame(qint64 elapsedMs) const;
    qint64 bytes() const;

    // Empty when the file cannot be read within the caps.
    static StickerFrames decode(const QString &path, QSize size);
};
