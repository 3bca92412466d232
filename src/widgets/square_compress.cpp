#include "widgets/square_compress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <stdexcept>

namespace {

// The picture's centre square; null when `file` is readable but not a picture.
QImage centreSquare(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("读取图片失败");
    QImageReader reader(&in);
    // A picture a user picks may be huge: decoding stops past this much memory.
    reader.setAllocationLimit(512);
    const QImage img = reader.read();
    if (img.isNull())
        return {};
    const int side = std::min(img.width(), img.height());
    return img.copy((img.width() - side) / 2, (img.height() - side) / 2, side, side);
}

void write(const QImage &image, const QString &target, const char *format, int quality, const char *error)
{
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, format, quality) || !out.commit())
        throw std::runtime_error(error);
}

// The file name cropToSquare writes, made of `file`'s own name.
QString squareTargetName(const QString &file, const QString &suffix, const QString &replacedExtensions)
{
    const QRegularExpression ext(QStringLiteral("\\.(?:%1)$").arg(replacedExtensions),
                                 QRegularExpression::CaseInsensitiveOption);
    QString target = QFileInfo(file).fileName();
    const auto m = ext.match(target);
    if (m.hasMatch())
        target.chop(m.capturedLength());
    return target + suffix;
}

} // namespace

QString cropToSquare(const QString &file, const QString &folder, int quality, const QString &suffix,
                     const QString &replacedExtensions)
{
    const QImage square = centreSquare(file);
    if (square.isNull())
        return file;
    if (folder.isEmpty())
        throw std::runtime_error("保存头像失败");
    const QString target = QDir(folder).filePath(squareTargetName(file, suffix, replacedExtensions));
    // A suffix that is the extension itself, in the source's own folder, would write over it.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
        throw std::runtime_error("保存头像失败");
    write(square, target, "JPEG", quality, "保存头像失败");
    return target;
}

QString cropSquareAndCompressQuality(const QString &file, const QString &folder) { return cropToSquare(file, folder); }

QString cropSquarePng(const QString &file, const QString &target)
{
    const QImage square = centreSquare(file);
    if (square.isNull())
        return file;
    write(square, target, "PNG", -1, "保存图片失败");
    return target;
}
