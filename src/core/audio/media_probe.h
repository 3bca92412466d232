#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Reads a local media file's header (no decoding, no player). Safe on any thread.
class MediaProbe
{
public:
    struct Result {
        qint64 durationMs = 0;
        QString error; // empty on success
    };
    static Result durationOf(const QString &localPath);
    // Width and height of the first video stream as it is shown, from the header (a quarter
    // turn in it swaps them); nothing when the file cannot be read. A side the header leaves
    // out (or gives as 0) is 0.
    static std::optional<QSize> videoSize(const QString &localPath);
    // The first picture of the file's video, scaled to fit `maxSide`; null when it cannot be
    // decoded (a pixel format other than planar 4:2:0 included). Decodes: off the UI thread.
    static QImage firstFrame(const QString &localPath, int maxSide);
};
