#include "core/audio/media_probe.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Opens a local file by the "file:" protocol only, whatever the name looks like.
AVFormatContext *openLocal(const QString &localPath, int *rc)
{
    const QFileInfo info(localPath);
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVFormatContext *ctx = nullptr;
    *rc = avformat_open_input(&ctx, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (*rc >= 0)
        *rc = avformat_find_stream_info(ctx, nullptr);
    return ctx;
}

} // namespace

std::optional<QSize> MediaProbe::videoSize(const QString &localPath)
{
    if (localPath.isEmpty() || !QFileInfo(localPath).isFile())
        return std::nullopt;
    int rc = 0;
    AVFormatContext *ctx = openLocal(localPath, &rc);
    std::optional<QSize> out;
    if (rc >= 0) {
        out = QSize(0, 0);
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters *par = ctx->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                out = QSize(std::max(0, par->width), std::max(0, par->height));
                break;
            }
        }
    }
    avformat_close_input(&ctx);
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
    int rc = 0;
    AVFormatContext *ctx = openLocal(localPath, &rc);
    if (rc < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, buf, sizeof buf);
        r.error = QString::fromUtf8(buf);
    } else if (ctx->duration == AV_NOPTS_VALUE || ctx->duration < 0) {
        r.error = QStringLiteral("无法读取时长");
    } else {
        r.durationMs = (ctx->duration + 500) / 1000; // AV_TIME_BASE is microseconds
    }
    avformat_close_input(&ctx);
    return r;
}
