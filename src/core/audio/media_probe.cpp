/*
 * Answers questions about local media files with FFmpeg: duration, shown video size and a first
 * picture. Each query checks that the path is a file, opens it through openLocal() and closes the
 * context on its single way out after that. The queries share no state of their own, and the
 * picture path adds a decoder, a conversion to RGB and a final downscale.
 */
#include "core/audio/media_probe.h"

#include "platform/media_library.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

// Opens a local file by the "file:" protocol only, whatever the name looks like.
AVFormatContext *openLocal(const medialib::Av *av, const QString &localPath, int *rc)
{
    // With the explicit prefix, a name containing a colon is not taken for another protocol.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(localPath).absoluteFilePath());
    AVDictionary *opts = nullptr;
    // Also binds what the demuxer opens by itself, such as files named inside a playlist.
    av->av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVFormatContext *ctx = nullptr;
    *rc = av->avformat_open_input(&ctx, url.constData(), nullptr, &opts);
    // avformat_open_input leaves the options it did not use in the dictionary, which the caller
    // has to free.
    av->av_dict_free(&opts);
    // If this step fails, the context is still allocated: the caller must close it even when rc is
    // negative. After a failed open it is null, which avformat_close_input accepts.
    if (*rc >= 0)
        *rc = av->avformat_find_stream_info(ctx, nullptr);
    return ctx;
}

// Planar 4:2:0 (full or video range) to RGB, BT.601.
QImage toRgb(const AVFrame *f)
{
    const bool full = f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
    // The side limit also bounds the image's memory: 8192 x 8192 at 4 bytes is 256 MiB.
    if ((f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) || f->width <= 0 || f->height <= 0
        || f->width > 8192 || f->height > 8192)
        return {};
    QImage out(f->width, f->height, QImage::Format_RGB32);
    for (int y = 0; y < f->height; ++y) {
        // Rows are stepped by linesize, which may exceed the width because of padding. Each chroma
        // sample serves a 2 x 2 block: pixel (5, 3) reads chroma (2, 1).
        const uint8_t *py = f->data[0] + qsizetype(y) * f->linesize[0];
        const uint8_t *pu = f->data[1] + qsizetype(y / 2) * f->linesize[1];
        const uint8_t *pv = f->data[2] + qsizetype(y / 2) * f->linesize[2];
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < f->width; ++x) {
            // Video range keeps luma in 16..235 and chroma in 16..240, so both are stretched. Y
            // 81, U 90, V 240 become about 75.7, -43.3 and 127.5, which gives RGB (254, 0, 0).
            const double Y = full ? py[x] : (py[x] - 16) * 255.0 / 219.0;
            const double U = (pu[x / 2] - 128) * (full ? 1.0 : 255.0 / 224.0);
            const double V = (pv[x / 2] - 128) * (full ? 1.0 : 255.0 / 224.0);
            const auto clamp = [](double c) { return std::clamp(int(c + 0.5), 0, 255); };
            line[x] = qRgb(clamp(Y + 1.402 * V), clamp(Y - 0.344136 * U - 0.714136 * V), clamp(Y + 1.772 * U));
        }
    }
    return out;
}

// Whether the stream's display matrix turns its pictures a quarter (phones store portrait
// videos sideways with such a turn): its diagonal is then zero.
bool quarterTurned(const AVStream *stream)
{
    // The first usable matrix decides. A half turn has a non-zero diagonal and answers false, as
    // width and height then stay as they are.
    for (int i = 0; i < stream->nb_side_data; ++i) {
        const AVPacketSideData &side = stream->side_data[i];
        if (side.type != AV_PKT_DATA_DISPLAYMATRIX || side.size < 9 * sizeof(int32_t))
            continue;
        int32_t m[9];
        // Copied out because the side data is a plain byte buffer.
        std::memcpy(m, side.data, sizeof m);
        return m[0] == 0 && m[4] == 0 && m[1] != 0 && m[3] != 0;
    }
    return false;
}

} // namespace

QImage MediaProbe::firstFrame(const QString &localPath, int maxSide)
{
    const medialib::Av *av = medialib::av();
    if (!av || localPath.isEmpty() || !QFileInfo(localPath).isFile())
        return {};
    int rc = 0;
    AVFormatContext *ctx = openLocal(av, localPath, &rc);
    QImage image;
    // A failure here passes down as -1, then a null codec and a null decoder, so the decoding
    // block is skipped and the cleanup below still runs.
    const int stream = rc >= 0 ? av->av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const AVCodec *codec = stream >= 0 ? av->avcodec_find_decoder(ctx->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext *dec = codec ? av->avcodec_alloc_context3(codec) : nullptr;
    AVPacket *packet = av->av_packet_alloc();
    AVFrame *frame = av->av_frame_alloc();
    if (dec && packet && frame && av->avcodec_parameters_to_context(dec, ctx->streams[stream]->codecpar) >= 0
        && av->avcodec_open2(dec, codec, nullptr) >= 0) {
        // A bounded number of packets: a file whose first picture never comes gives none.
        for (int n = 0; n < 300 && image.isNull() && av->av_read_frame(ctx, packet) >= 0; ++n) {
            // A decoder may need several packets before it gives a picture; until then receiving
            // fails and the loop reads on. Packets of other streams count towards the 300 too.
            if (packet->stream_index == stream && av->avcodec_send_packet(dec, packet) >= 0
                && av->avcodec_receive_frame(dec, frame) >= 0)
                image = toRgb(frame);
            av->av_packet_unref(packet);
        }
        // A short file: what the decoder still holds.
        if (image.isNull() && av->avcodec_send_packet(dec, nullptr) >= 0 && av->avcodec_receive_frame(dec, frame) >= 0)
            image = toRgb(frame);
    }
    // These calls accept null pointers, so one cleanup serves every outcome.
    av->av_frame_free(&frame);
    av->av_packet_free(&packet);
    av->avcodec_free_context(&dec);
    av->avformat_close_input(&ctx);
    // Only shrinks: with maxSide 320, 1920 x 1080 becomes 320 x 180, while 200 x 100 is kept.
    if (!image.isNull() && std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QSize> MediaProbe::videoSize(const QString &localPath)
{
    const medialib::Av *av = medialib::av();
    if (!av || localPath.isEmpty() || !QFileInfo(localPath).isFile())
        return std::nullopt;
    int rc = 0;
    AVFormatContext *ctx = openLocal(av, localPath, &rc);
    std::optional<QSize> out;
    if (rc >= 0) {
        // A readable file without a video stream answers 0 x 0, distinct from nothing for an
        // unreadable one.
        out = QSize(0, 0);
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters *par = ctx->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                out = QSize(std::max(0, par->width), std::max(0, par->height));
                // A stored 1920 x 1080 with a quarter turn is reported as 1080 x 1920.
                if (quarterTurned(ctx->streams[i]))
                    out->transpose();
                break;
            }
        }
    }
    av->avformat_close_input(&ctx);
    return out;
}

MediaProbe::Result MediaProbe::durationOf(const QString &localPath)
{
    Result r;
    const QFileInfo info(localPath);
    if (localPath.isEmpty() || !info.isFile()) {
        r.error = QStringLiteral("文件不存在");
        return r;
    }
    const medialib::Av *av = medialib::av();
    if (!av) {
        r.error = QStringLiteral("媒体库不可用");
        return r;
    }
    int rc = 0;
    AVFormatContext *ctx = openLocal(av, localPath, &rc);
    if (rc < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av->av_strerror(rc, buf, sizeof buf);
        r.error = QString::fromUtf8(buf);
    } else if (ctx->duration == AV_NOPTS_VALUE || ctx->duration < 0) {
        r.error = QStringLiteral("无法读取时长");
    } else {
        // Rounds to the nearest millisecond: 2345678 gives 2346. A duration of 0 counts as
        // success.
        r.durationMs = (ctx->duration + 500) / 1000; // AV_TIME_BASE is microseconds
    }
    av->avformat_close_input(&ctx);
    return r;
}
