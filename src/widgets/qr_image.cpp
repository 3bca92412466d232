/*
 * Encodes the text as UTF-8 with libqrencode and draws each dark module as a black square.
 */
#include "widgets/qr_image.h"

#include <QPainter>
#include <qrencode.h>

QImage renderQrCode(const QString &text, int side, QrLevel level, int margin)
{
    // Indexed by the value of QrLevel, so both must keep the same order.
    static constexpr QRecLevel kLevels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = QRcode_encodeString(utf8.constData(), 0, kLevels[int(level)], QR_MODE_8, 1);
    // Text too long for the largest version ends here, for example.
    if (!code)
        return {};
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const int n = code->width;
    // Can be fractional: 220 px over 29 modules is about 7.59 px each.
    const qreal module = qreal(side - 2 * margin) / n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                p.drawRect(QRectF(margin + x * module, margin + y * module, module, module));
    p.end();
    QRcode_free(code);
    return img;
}
