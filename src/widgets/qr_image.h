#pragma once
#include <QImage>
#include <QString>

// A QR code of `text` at error-correction level H (it survives an image over its centre),
// drawn black on white into a `side` x `side` image without a quiet zone. Null on failure.
QImage renderQrCode(const QString &text, int side);
