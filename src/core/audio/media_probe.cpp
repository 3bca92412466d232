#include "core/audio/media_probe.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

MediaProbe::Result MediaProbe::durationOf(const QString &localPath)
{
    Result r;
    const QFileInfo info(localPath);
    if (localPath.isEmpty() || !info.isFile()) {
        r.error = QStringLiteral("文件不存在");
        return r;
    }
    // A plain path: the "file:" protocol only, whatever the name looks like.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVFormatContext *ctx = nullptr;
    int rc = avformat_open_input(&ctx, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc >= 0)
        rc = avformat_find_stream_info(ctx, nullptr);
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
