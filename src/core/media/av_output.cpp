/*
 * Moves encoded packets from the encoder into the muxer and frees both; errors go through one
 * helper whose false callers can return directly.
 */
#include "core/media/av_output.h"

bool AvOutput::fail(const char *what, int rc)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (rc < 0 && av)
        av->av_strerror(rc, buf, sizeof buf);
    error = QString::fromUtf8(what) + (rc < 0 ? QStringLiteral(": ") + QString::fromUtf8(buf) : QString());
    return false;
}

void AvOutput::release()
{
    // The stream belongs to fmt and is freed with it.
    stream = nullptr;
    if (!av)
        return; // nothing was made
    if (fmt && fmt->pb)
        av->avio_closep(&fmt->pb);
    av->avformat_free_context(fmt);
    fmt = nullptr;
    av->avcodec_free_context(&codec);
    av->av_frame_free(&frame);
    av->av_packet_free(&packet);
}

bool AvOutput::drain()
{
    for (;;) {
        const int rc = av->avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants more input, EOF that it is fully flushed; neither is an
        // error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return fail("编码失败", rc);
        // For example, 960 in 1/48000 units becomes 20 in 1/1000.
        av->av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int wr = av->av_interleaved_write_frame(fmt, packet);
        if (wr < 0)
            return fail("写入失败", wr);
    }
}
