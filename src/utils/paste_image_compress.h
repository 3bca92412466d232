#pragma once
// Shrinks a large pasted image before it is sent: above 3 MiB it becomes a JPEG of quality
// 88 whose longer side is at most 1920 px. Smaller or undecodable input is sent unchanged.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class PasteImageCompress
{
public:
    static constexpr qsizetype kThresholdBytes = 3145728;
    static constexpr int kMaxSide = 1920;
    static constexpr int kJpegQuality = 88;

    struct Result {
        QByteArray bytes;
        int width = 0;
        int height = 0;
        QString mime = QStringLiteral("image/jpeg");
    };

    // Decodes and encodes on a worker thread; nullopt means "send the original bytes".
    static QCoro::Task<std::optional<Result>> compress(QByteArray bytes);
    // The same work on the calling thread.
    static std::optional<Result> compressNow(const QByteArray &bytes);
};
