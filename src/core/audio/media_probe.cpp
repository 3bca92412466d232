#include "core/audio/media_probe.h"

#include "platform/media_library.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Opens a local file by the "file:" protocol only, whatever the name looks like.
AVFormatContext *openLocal(const medialib::Av *av, const QString &localPath, int *rc)
{
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(localPath).absoluteFilePath());
    AVDictionary *opts = nullptr;
    av->av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVFormatContext *ctx = nullptr;
    *rc = av->avformat_open_input(&ctx, url.constData(), nullptr, &opts);
    av->av_dict_free(&opts);
    if (*rc >= 0)
        *rc = av->avformat_find_stream_info(ctx, nullptr);
    return ctx;
}

} // namespace

std::optional<QSize> MediaProbe::videoSize(const QString &localPath)
{
    const medialib::Av *av = medialib::av();
    if (!av || localPath.isEmpty() || !QFileInfo(localPath).isFile())
        return std::nullopt;
    int rc = 0;
    AVFormatContext *ctx = openLocal(av, localPath, &rc);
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
        r.durationMs = (ctx->duration + 500) / 1000; // AV_TIME_BASE is microseconds
    }
    av->avformat_close_input(&ctx);
    return r;
}
