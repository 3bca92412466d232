#pragma once
// One encoded stream muxed into a file, as the voice clip and camera clip writers hold it:
// the contexts, the last error, and the two steps they share.
#include "platform/media_library.h"

#include <QString>

struct AvOutput {
    const medialib::Av *av = nullptr; // set when opening
    QString error;
    AVFormatContext *fmt = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;

    // Keeps `what` (with the library's reason for `rc` < 0) as the error; false.
    bool fail(const char *what, int rc = 0);
    // Closes the file and frees everything.
    void release();
    // Writes every packet the encoder has ready.
    bool drain();
};
