/*
 * Encodes a sequence of pictures into an MP4 file with the libav functions that medialib loads at
 * run time. open() sets up muxer, encoder and file header, each write() converts one picture to
 * YUV and sends it to the encoder, and finish() flushes the encoder and completes the file. The
 * muxer context doubles as the open flag that the other calls test. A clip that is abandoned, or
 * that fails in finish(), is deleted.
 */
#include "core/media/mp4_clip_writer.h"

#include "core/media/av_output.h"

#include <QFile>
#include <QImage>

struct Mp4ClipWriter::Impl : AvOutput {
    QString path;
    // Frames the encoder accepted, which is also the timestamp of the next one.
    int frames = 0;
};

Mp4ClipWriter::Mp4ClipWriter() : d(std::make_unique<Impl>()) {}

Mp4ClipWriter::~Mp4ClipWriter()
{
    // A clip that never reached finish() lacks its index and would not play, so its file goes too.
    if (isOpen())
        abort();
}

bool Mp4ClipWriter::isOpen() const { return d->fmt != nullptr; }
int Mp4ClipWriter::framesWritten() const { return d->frames; }
QString Mp4ClipWriter::errorString() const { return d->error; }

bool Mp4ClipWriter::open(const QString &path, int width, int height, int fps)
{
    // Must come before the path is replaced, since abort() deletes the file at the old one.
    if (isOpen())
        abort();
    d->error.clear();
    d->path = path;
    d->frames = 0;
    // 4:2:0 chroma has half the size each way, so both sides are rounded down to even: 641 becomes
    // 640, and 1 becomes 0, which is refused below.
    width &= ~1;
    height &= ~1;
    if (width < 2 || height < 2 || fps <= 0)
        return d->fail("不支持的视频尺寸");
    d->av = medialib::av();
    if (!d->av)
        return d->fail("媒体库不可用");
    const medialib::Av *av = d->av;
    const QByteArray file = QFile::encodeName(path);
    int rc = av->avformat_alloc_output_context2(&d->fmt, nullptr, "mp4", file.constData());
    if (rc < 0 || !d->fmt)
        return d->fail("无法创建文件", rc);
    const AVCodec *encoder = av->avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!encoder)
        encoder = av->avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) {
        d->release();
        return d->fail("缺少视频编码器");
    }
    d->codec = av->avcodec_alloc_context3(encoder);
    d->codec->width = width;
    d->codec->height = height;
    d->codec->pix_fmt = AV_PIX_FMT_YUV420P;
    d->codec->time_base = AVRational{1, fps};
    d->codec->framerate = AVRational{fps, 1};
    d->codec->gop_size = fps;
    d->codec->bit_rate = 1'000'000;
    // MP4 keeps the codec's parameters once in the file header. The flag only works when set
    // before avcodec_open2().
    if (d->fmt->oformat->flags & AVFMT_GLOBALHEADER)
        d->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = av->avcodec_open2(d->codec, encoder, nullptr);
    if (rc < 0) {
        d->release();
        return d->fail("无法打开编码器", rc);
    }
    d->stream = av->avformat_new_stream(d->fmt, nullptr);
    d->frame = av->av_frame_alloc();
    d->packet = av->av_packet_alloc();
    if (!d->stream || !d->frame || !d->packet) {
        d->release();
        return d->fail("内存不足");
    }
    d->stream->time_base = d->codec->time_base;
    // Copied after the encoder was opened, because opening it fills in the header data the muxer
    // needs.
    av->avcodec_parameters_from_context(d->stream->codecpar, d->codec);
    rc = av->avio_open(&d->fmt->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        d->release();
        return d->fail("无法创建文件", rc);
    }
    // The index in front of the data once the file is finished.
    AVDictionary *opts = nullptr;
    av->av_dict_set(&opts, "movflags", "faststart", 0);
    rc = av->avformat_write_header(d->fmt, &opts);
    // avformat_write_header() leaves the options it did not use in here, so it is freed on success
    // and failure alike.
    av->av_dict_free(&opts);
    if (rc < 0) {
        // From here on the file exists, so abort() removes it; the earlier failures only release.
        abort();
        return d->fail("无法写入文件头", rc);
    }
    return true;
}

bool Mp4ClipWriter::write(const QImage &picture)
{
    if (!isOpen())
        return false;
    const medialib::Av *av = d->av;
    const int w = d->codec->width, h = d->codec->height;
    const QImage rgb = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
    // The encoder may still hold a reference to the previous picture, so each frame gets a new
    // buffer. Unref also resets the format and size, which must be set again first.
    av->av_frame_unref(d->frame);
    d->frame->format = AV_PIX_FMT_YUV420P;
    d->frame->width = w;
    d->frame->height = h;
    if (av->av_frame_get_buffer(d->frame, 0) < 0)
        return d->fail("内存不足");
    // BT.601 limited range, chroma from the top-left pixel of each 2 × 2 block.
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uint8_t *luma = d->frame->data[0] + y * d->frame->linesize[0];
        for (int x = 0; x < w; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // Black gives 16 and white 235: (220 * 255 + 128) >> 8 is 219, plus 16.
            luma[x] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            if ((x | y) & 1)
                continue;
            // The weights of each chroma sum to zero, so any grey gives 128.
            d->frame->data[1][(y / 2) * d->frame->linesize[1] + x / 2] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            d->frame->data[2][(y / 2) * d->frame->linesize[2] + x / 2] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
    // Counted in units of 1/fps: at 15 fps, frame 30 is shown at two seconds.
    d->frame->pts = d->frames;
    const int rc = av->avcodec_send_frame(d->codec, d->frame);
    if (rc < 0)
        return d->fail("编码失败", rc);
    ++d->frames;
    return d->drain();
}

bool Mp4ClipWriter::finish()
{
    if (!isOpen())
        return false;
    if (d->frames == 0) {
        abort();
        return d->fail("没有录到画面");
    }
    // A null frame tells the encoder that no more follow, and drain() then collects the packets it
    // held back. The trailer comes after them because it writes the index.
    bool ok = d->av->avcodec_send_frame(d->codec, nullptr) >= 0 && d->drain();
    const int rc = d->av->av_write_trailer(d->fmt);
    if (rc < 0)
        ok = d->fail("写入失败", rc);
    d->release();
    if (!ok)
        QFile::remove(d->path);
    return ok;
}

void Mp4ClipWriter::abort()
{
    d->release();
    QFile::remove(d->path);
}
