#pragma once
// A picture a few tens of milliseconds of work to decode (1500 × 1500 pixels): work a
// thread is busy with at a program's end that fits the end's bound on a loaded machine too.
// (slowPicture() takes a tenth of a second and more: at load 35 the threads decoding it
// outlived the bound, and the program's emergency exit ended the test.)
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>

namespace testsupport {

inline QByteArray busyPicture()
{
    QImage image(1500, 1500, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), image.width(), qRgb(y % 251, (y * 7) % 253, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace testsupport
