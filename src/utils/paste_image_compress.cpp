/*
 * Re-encodes an oversized image as a smaller JPEG, or answers nullopt when the bytes are small or
 * cannot be decoded or encoded. compress() checks the size, then runs compressNow() on the
 * background pool and awaits its result. compressNow() decodes, shrinks, flattens and encodes in
 * that order, and no state is shared between calls.
 */
#include "utils/paste_image_compress.h"
#include "utils/background_pool.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

std::optional<PasteImageCompress::Result> PasteImageCompress::compressNow(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() <= kThresholdBytes)
        return std::nullopt;
    QBuffer buf;
    buf.setData(bytes);
    QImageReader reader(&buf);
    // Applies the stored orientation while decoding, so the side check and the reported width and
    // height are those of the upright picture.
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        return std::nullopt;
    if (img.width() > kMaxSide || img.height() > kMaxSide) {
        // Only the longer side is set and the other follows the ratio: 4000x3000 becomes
        // 1920x1440.
        img = img.width() >= img.height() ? img.scaledToWidth(kMaxSide, Qt::SmoothTransformation)
                                          : img.scaledToHeight(kMaxSide, Qt::SmoothTransformation);
    }
    // JPEG has no alpha: flatten transparent pixels onto white, not black.
    if (img.hasAlphaChannel()) {
        QImage flat(img.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, img);
        p.end();
        img = flat;
    }
    Result r;
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (!img.save(&out, "JPEG", kJpegQuality))
            return std::nullopt;
        r.bytes = out.data();
    }
    if (r.bytes.isEmpty())
        return std::nullopt;
    r.width = img.width();
    r.height = img.height();
    return r;
}

QCoro::Task<std::optional<PasteImageCompress::Result>> PasteImageCompress::compress(QByteArray bytes)
{
    // Tested before the hand-over too, so small input never waits for a worker.
    if (bytes.isEmpty() || bytes.size() <= kThresholdBytes)
        co_return std::nullopt;
    // Temporaries inside a co_await expression are destroyed twice by GCC 12: name them.
    QFuture<std::optional<Result>> work = QtConcurrent::run(backgroundPool(), [bytes] { return compressNow(bytes); });
    co_return co_await work;
}
