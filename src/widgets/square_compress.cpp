#include "widgets/square_compress.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <stdexcept>

QString cropSquareAndCompressQuality(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("读取图片失败");
    const QImage img = QImage::fromData(in.readAll());
    if (img.isNull())
        return file;
    const int side = std::min(img.width(), img.height());
    const QImage square = img.copy((img.width() - side) / 2, (img.height() - side) / 2, side, side);

    static const QRegularExpression ext(QStringLiteral("\\.(png|jpe?g)$"), QRegularExpression::CaseInsensitiveOption);
    QString target = file;
    const auto m = ext.match(target);
    if (m.hasMatch())
        target.chop(m.capturedLength());
    target += QStringLiteral("_avatar.jpg");

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || !square.save(&out, "JPEG", 75) || !out.commit())
        throw std::runtime_error("保存头像失败");
    return target;
}
