/*
 * Turns 16-bit PCM into an AAC .m4a file through the FFmpeg functions that medialib::av() hands
 * out. open() sets up the muxer, the encoder and the file header; write() splits samples into one
 * float queue per output channel and encodes whole frames from them; finish() encodes the rest,
 * flushes the encoder, writes the trailer and closes the file. A non-null d->fmt marks the encoder
 * as open, and abort() gives up an open file and deletes it.
 */
#include "core/audio/m4a_encoder.h"

#include "core/media/av_output.h"

#include <QFile>

#include <vector>

struct M4aEncoder::Impl : AvOutput {
    QString path;
    int inChannels = 0;
    int outChannels = 0;
    int frameSize = 1024;
    // Samples waiting for a full frame. With mono output only pending[0] is used; with stereo both
    // queues stay equally long, so checking the first is enough.
    std::vector<float> pending[2];
    // Start of the next frame counted in samples, matching the codec's time base of 1/sampleRate:
    // at 44100 Hz, 44100 is one second.
    qint64 pts = 0;
    qint64 frames = 0;
    bool headerWritten = false;

    // Empties the queues as well, so that leftovers of one clip do not begin the next.
    void release()
    {
        pending[0].clear();
        pending[1].clear();
        AvOutput::release();
    }

    // Encodes the first n samples of each output queue, which must hold at least n.
    bool sendFrame(int n)
    {
        // The encoder may still refer to the previous buffers, so each frame gets newly allocated
        // ones; size, format and layout must be set before av_frame_get_buffer.
        av->av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        if (av->av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 || av->av_frame_get_buffer(frame, 0) < 0)
            return fail("内存不足");
        for (int c = 0; c < outChannels; ++c) {
            std::copy_n(pending[c].begin(), n, reinterpret_cast<float *>(frame->data[c]));
            pending[c].erase(pending[c].begin(), pending[c].begin() + n);
        }
        frame->pts = pts;
        pts += n;
        const int rc = av->avcodec_send_frame(codec, frame);
        if (rc < 0)
            return fail("编码失败", rc);
        return drain();
    }
};

M4aEncoder::M4aEncoder()
    : d(std::make_unique<Impl>())
{
}

M4aEncoder::~M4aEncoder()
{
    if (isOpen())
        abort();
}

bool M4aEncoder::isOpen() const { return d->fmt != nullptr; }
qint64 M4aEncoder::framesWritten() const { return d->frames; }
QString M4aEncoder::errorString() const { return d->error; }

bool M4aEncoder::open(const QString &path, int sampleRate, int inChannels, int bitRate, int outChannels)
{
    if (isOpen())
        abort();
    d->error.clear();
    d->path = path;
    d->pts = 0;
    d->frames = 0;
    d->headerWritten = false;
    if (inChannels < 1 || inChannels > 2 || outChannels < 1 || outChannels > 2 || sampleRate <= 0)
        return d->fail("不支持的声音格式");
    d->inChannels = inChannels;
    d->outChannels = outChannels;
    d->av = medialib::av();
    if (!d->av)
        return d->fail("媒体库不可用");

    const QByteArray file = QFile::encodeName(path);
    int rc = d->av->avformat_alloc_output_context2(&d->fmt, nullptr, "ipod", file.constData());
    if (rc < 0 || !d->fmt)
        return d->fail("无法创建文件", rc);
    const AVCodec *aac = d->av->avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) {
        d->release();
        return d->fail("缺少 AAC 编码器");
    }
    d->codec = d->av->avcodec_alloc_context3(aac);
    d->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d->codec->sample_rate = sampleRate;
    d->codec->bit_rate = bitRate;
    d->codec->profile = FF_PROFILE_AAC_LOW;
    d->codec->time_base = AVRational{1, sampleRate};
    d->av->av_channel_layout_default(&d->codec->ch_layout, outChannels);
    // MP4-type containers keep the codec configuration in the file header, not in the stream; the
    // encoder must know this before it is opened.
    if (d->fmt->oformat->flags & AVFMT_GLOBALHEADER)
        d->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = d->av->avcodec_open2(d->codec, aac, nullptr);
    if (rc < 0) {
        d->release();
        return d->fail("无法打开编码器", rc);
    }
    d->frameSize = d->codec->frame_size > 0 ? d->codec->frame_size : 1024;
    d->stream = d->av->avformat_new_stream(d->fmt, nullptr);
    d->frame = d->av->av_frame_alloc();
    d->packet = d->av->av_packet_alloc();
    if (!d->stream || !d->frame || !d->packet) {
        d->release();
        return d->fail("内存不足");
    }
    d->stream->time_base = d->codec->time_base;
    // Must follow avcodec_open2, which produces the configuration data copied here.
    d->av->avcodec_parameters_from_context(d->stream->codecpar, d->codec);
    rc = d->av->avio_open(&d->fmt->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        d->release();
        return d->fail("无法创建文件", rc);
    }
    rc = d->av->avformat_write_header(d->fmt, nullptr);
    if (rc < 0) {
        // The file exists by now, so abort() removes it; the earlier failures only release,
        // leaving whatever was at the path.
        abort();
        return d->fail("无法写入文件头", rc);
    }
    d->headerWritten = true;
    return true;
}

bool M4aEncoder::write(const qint16 *interleaved, qint64 frames)
{
    if (!isOpen())
        return false;
    for (int c = 0; c < d->outChannels; ++c)
        d->pending[c].reserve(d->pending[c].size() + size_t(frames));
    for (qint64 i = 0; i < frames; ++i) {
        const qint16 *s = interleaved + i * d->inChannels;
        // Maps -32768 to -1.0 and 32767 to just under 1.0.
        const float l = s[0] / 32768.0f;
        const float r = d->inChannels > 1 ? s[1] / 32768.0f : l;
        if (d->outChannels == 1) {
            d->pending[0].push_back(d->inChannels > 1 ? (l + r) * 0.5f : l);
        } else {
            d->pending[0].push_back(l);
            d->pending[1].push_back(r);
        }
    }
    d->frames += frames;
    // With frames of 1024, a write of 1500 encodes 1024 and keeps 476; another 1500 makes 1976,
    // encodes 1024 and keeps 952.
    while (d->pending[0].size() >= size_t(d->frameSize)) {
        if (!d->sendFrame(d->frameSize))
            return false;
    }
    return true;
}

bool M4aEncoder::finish()
{
    if (!isOpen())
        return false;
    if (d->frames == 0) {
        abort();
        return d->fail("没有录到声音");
    }
    bool ok = true;
    // Only the last frame may be shorter than frameSize, so this must not happen before the end.
    if (!d->pending[0].empty())
        ok = d->sendFrame(int(d->pending[0].size()));
    if (ok) {
        // A null frame tells the encoder that no more input comes; the packets it still holds must
        // be drained before the trailer.
        const int rc = d->av->avcodec_send_frame(d->codec, nullptr);
        ok = rc >= 0 ? d->drain() : d->fail("编码失败", rc);
    }
    if (ok) {
        const int rc = d->av->av_write_trailer(d->fmt);
        if (rc < 0)
            ok = d->fail("写入失败", rc);
    }
    // The last bytes reach the file only when it is closed: a failing close is a failed clip.
    if (ok && d->fmt->pb) {
        const int rc = d->av->avio_closep(&d->fmt->pb);
        if (rc < 0)
            ok = d->fail("写入失败", rc);
    }
    if (!ok) {
        // The first reason is carried over the cleanup in abort() for errorString().
        const QString err = d->error;
        abort();
        d->error = err;
        return false;
    }
    d->release();
    return true;
}

void M4aEncoder::abort()
{
    // Asked before release(), which gives up the context that isOpen() looks at.
    const bool had = isOpen();
    d->release();
    if (had)
        QFile::remove(d->path);
}
