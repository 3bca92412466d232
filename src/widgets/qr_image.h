#pragma once
#include <QImage>
#include <QString>

// Error-correction levels of a QR code: L recovers about 7 % of it, H about 30 %.
enum class QrLevel { L, M, Q, H };

// A QR code of `text`, black modules on white, in the smallest version that holds it,
// drawn into a `side` x `side` image with a white quiet margin of `margin` px inside it.
// Null on failure.
QImage renderQrCode(const QString &text, int side, QrLevel level, int margin);
// At level H (it survives an image over its centre) without a quiet zone.
inline QImage renderQrCode(const QString &text, int side) { return renderQrCode(text, side, QrLevel::H, 0); }
