#include "widgets/qr_image.h"

#include <QPainter>
#include <qrencode.h>

QImage renderQrCode(const QString &text, int side)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
    if (!code)
        return {};
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const int n = code->width;
    const qreal module = qreal(side) / n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                p.drawRect(QRectF(x * module, y * module, module, module));
    p.end();
    QRcode_free(code);
    return img;
}
