#pragma once
// A silent video clip in an MP4 file, fed picture by picture: H.264 where the media library
// has an encoder for it, MPEG-4 otherwise, with the index written first (a clip that is sent
// must play from a server while it downloads). The stand-in camera records with it.
#include <QString>
#include <memory>

class QImage;

class Mp4ClipWriter
{
public:
    Mp4ClipWriter();
    ~Mp4ClipWriter(); // aborts an unfinished file
    Mp4ClipWriter(const Mp4ClipWriter &) = delete;
    Mp4ClipWriter &operator=(const Mp4ClipWriter &) = delete;

    // Creates `path` for pictures of `width` × `height` (made even) at `fps`.
    bool open(const QString &path, int width, int height, int fps);
    // One picture, scaled to the clip's size; it lasts 1 / fps.
    bool write(const QImage &picture);
    // Flushes and closes the file; a clip without a picture is removed (false).
    bool finish();
    void abort();

    bool isOpen() const;
    int framesWritten() const;
    QString errorString() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
