#pragma once
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

// Finds codes in pictures (ZXing). Everything here may run off the UI thread.
namespace qrdecoder {

enum class Formats { QrOnly, All };

// The text of the first code found in `image`; empty when there is none.
QString decode(const QImage &image, Formats formats = Formats::QrOnly);
// Reads an image file at a bounded size (longest side at most 2048 px); a null image when
// it cannot be read.
QImage readBounded(const QString &path);
// The file's QR text off the UI thread: nullopt when the file is not a readable image, an
// empty text when it holds no code.
QCoro::Task<std::optional<QString>> decodeFile(QString path);

} // namespace qrdecoder
