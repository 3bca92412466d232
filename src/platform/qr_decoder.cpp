/*
 * Gets the text of a code out of a picture: ZXing reads a grey copy of the image. decodeFile
 * chains the bounded read and the decoding on the background pool, while a caller that already
 * holds a picture goes straight to decode.
 */
#include "platform/qr_decoder.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace qrdecoder {

namespace {
constexpr int kMaxSide = 2048;
}

QString decode(const QImage &image, Formats formats)
{
    if (image.isNull())
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only borrows grey's pixels, so grey must live until the read is over. QImage pads
    // each row to four bytes, hence the explicit stride: a row 101 pixels wide takes 104 bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    if (formats == Formats::QrOnly)
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return {};
    return QString::fromStdString(result.text());
}

QImage readBounded(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // An invalid size means the format does not tell it beforehand; the picture is then read
    // unscaled. Otherwise 4096x1024 is read as 2048x512.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    return reader.read();
}

QCoro::Task<std::optional<QString>> decodeFile(QString path)
{
    QFuture<std::optional<QString>> work = QtConcurrent::run(backgroundPool(), [path]() -> std::optional<QString> {
        const QImage image = readBounded(path);
        if (image.isNull())
            return std::nullopt;
        return decode(image);
    });
    co_return co_await work;
}

} // namespace qrdecoder
