/*
 * Encodes generated YUV pictures with libavcodec's MPEG-4 encoder and muxes them into an mp4 file
 * through libavformat. writeTestClip sets up the muxer, encoder and stream, then draws one frame
 * at a time and passes it to drain, which moves the finished packets into the file. One ok flag
 * carries a failure through the later stages, so they are skipped while the cleanup at the end
 * still runs.
 */
#include "test_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace {

// A null frame switches the encoder to flushing, and the same loop then collects the packets it
// still holds until AVERROR_EOF. EAGAIN only means that the encoder wants another frame first, so
// both codes end the loop as a success.
bool drain(AVCodecContext *enc, AVFormatContext *fmt, AVStream *st, AVFrame *frame)
{
    if (avcodec_send_frame(enc, frame) < 0)
        return false;
    AVPacket *pkt = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int rc = avcodec_receive_packet(enc, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ok = false;
            break;
        }
        // The encoder counts in 1/25 s, but avformat_write_header may have changed the stream's
        // time base, so the times are converted with the value in force now.
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        if (av_interleaved_write_frame(fmt, pkt) < 0) {
            ok = false;
            break;
        }
    }
    av_packet_free(&pkt);
    return ok;
}

} // namespace

bool testsupport::writeTestClip(const QString &path, int frames, int w, int h, bool indexFirst)
{
    const QByteArray file = path.toUtf8();
    AVFormatContext *fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", file.constData()) < 0 || !fmt)
        return false;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    bool ok = codec != nullptr;
    AVCodecContext *enc = ok ? avcodec_alloc_context3(codec) : nullptr;
    AVStream *st = ok ? avformat_new_stream(fmt, nullptr) : nullptr;
    AVFrame *frame = av_frame_alloc();
    ok = ok && enc && st && frame;
    if (ok) {
        enc->width = w;
        enc->height = h;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, 25};
        enc->framerate = AVRational{25, 1};
        enc->gop_size = 12;
        enc->bit_rate = 400000;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = enc->time_base;
    }
    if (ok) {
        frame->format = enc->pix_fmt;
        frame->width = w;
        frame->height = h;
        // "faststart": the muxer moves the index in front of the data when it finishes.
        AVDictionary *opts = nullptr;
        if (indexFirst)
            av_dict_set(&opts, "movflags", "faststart", 0);
        ok = av_frame_get_buffer(frame, 0) >= 0 && avio_open(&fmt->pb, file.constData(), AVIO_FLAG_WRITE) >= 0
             && avformat_write_header(fmt, &opts) >= 0;
        av_dict_free(&opts);
    }
    for (int i = 0; ok && i < frames; ++i) {
        // The encoder may still hold a reference to the buffers of the previous frame; drawing
        // into them without this call could change a picture not yet encoded.
        ok = av_frame_make_writable(frame) >= 0;
        // The bar moves 7 pixels a frame and wraps at the width: with w = 320, frame 46 gives 322
        // % 320 = 2.
        const int bar = (i * 7) % w;
        for (int y = 0; ok && y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[0][y * frame->linesize[0] + x] = (x >= bar && x < bar + 16) ? 235 : uint8_t(60 + (x + y + i * 3) % 120);
        for (int y = 0; ok && y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(64 + (x * 2 + i) % 128);
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(192 - (y * 2 + i) % 128);
            }
        frame->pts = i;
        ok = ok && drain(enc, fmt, st, frame);
    }
    if (ok)
        ok = drain(enc, fmt, st, nullptr) && av_write_trailer(fmt) >= 0;
    if (fmt && fmt->pb)
        avio_closep(&fmt->pb);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(fmt);
    return ok;
}
