#pragma once
// AAC-LC in an MPEG-4 audio (.m4a) file, fed with 16-bit interleaved PCM.
#include <QString>
#include <memory>

class M4aEncoder
{
public:
    M4aEncoder();
    ~M4aEncoder(); // aborts an unfinished file
    M4aEncoder(const M4aEncoder &) = delete;
    M4aEncoder &operator=(const M4aEncoder &) = delete;

    // Creates `path`. Mono input is written as two equal channels when `outChannels` is 2.
    bool open(const QString &path, int sampleRate, int inChannels, int bitRate = 128000, int outChannels = 2);
    bool write(const qint16 *interleaved, qint64 frames);
    // Flushes and closes the file. A clip without a single sample is not a file: it is
    // removed and false is answered.
    bool finish();
    // Closes and removes the file.
    void abort();

    bool isOpen() const;
    qint64 framesWritten() const;
    QString errorString() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
