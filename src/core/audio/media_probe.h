#pragma once
#include <QString>

// Reads a local media file's header (no decoding, no player). Safe on any thread.
class MediaProbe
{
public:
    struct Result {
        qint64 durationMs = 0;
        QString error; // empty on success
    };
    static Result durationOf(const QString &localPath);
};
