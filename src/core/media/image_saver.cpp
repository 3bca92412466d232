/*
 * Turns an image address into bytes and writes those bytes, unchanged, to a new file. Both save
 * functions await imageBytes(), which picks the image cache or the local file, and stop if it
 * yields nothing. They then name the file from the time, the address hash and the picture's own
 * format, and write it through one helper. One keeps the file in the download folder, the other
 * uses it only as a hand-over to the photo gallery.
 */
#include "core/media/image_saver.h"

#include "core/media/global_image_cache.h"
#include "platform/photo_gallery.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and renames it over the path in commit(). An early
    // return drops that file, so a full disk never leaves half a picture under the final name.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

} // namespace

bool imagesaver::isNetwork(const QString &address) { return address.startsWith(QLatin1String("http")); }

quint32 imagesaver::stableHash(const QString &address)
{
    // FNV-1a over the UTF-8 bytes: the same address gives the same number in every run.
    quint32 h = 2166136261u;
    for (const char c : address.toUtf8()) {
        // XOR before multiply is what makes this FNV-1a, and the product wraps modulo 2^32 by
        // design. Changing either gives every address another number.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

QString imagesaver::fileName(const QString &address, qint64 nowMs, const QByteArray &bytes)
{
    // By the bytes' own signature (the start of the picture only).
    const QMimeType type = QMimeDatabase().mimeTypeForData(bytes);
    // Bytes that are not an image leave the suffix empty and so end up as "jpg" below.
    QString format = type.name().startsWith(QLatin1String("image/")) ? type.preferredSuffix() : QString();
    if (format.isEmpty() || format == QLatin1String("jpeg") || format == QLatin1String("jpe"))
        format = QStringLiteral("jpg");
    return QString::number(nowMs) + u'_' + QString::number(stableHash(address)) + u'.' + format;
}

QString imagesaver::downloadFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return base + QStringLiteral("/澄话");
}

QCoro::Task<QByteArray> imagesaver::imageBytes(QString address, SourceTrust trust)
{
    if (isNetwork(address)) {
        auto task = GlobalImageCache::instance().getBytes(address);
        co_return co_await std::move(task);
    }
    if (trust != SourceTrust::Own || address.isEmpty())
        co_return QByteArray();
    QFile f(address);
    if (!f.open(QIODevice::ReadOnly))
        co_return QByteArray();
    co_return f.readAll();
}

// The parameters are taken by value because the coroutine still reads the address after it was
// suspended for the download.
QCoro::Task<QString> imagesaver::saveToDownloads(QString address, SourceTrust trust)
{
    auto task = imageBytes(address, trust);
    const QByteArray bytes = co_await std::move(task);
    if (bytes.isEmpty())
        co_return QString();
    const QString folder = downloadFolder();
    if (!QDir().mkpath(folder))
        co_return QString();
    const QString path = folder + u'/' + fileName(address, QDateTime::currentMSecsSinceEpoch(), bytes);
    co_return writeFile(path, bytes) ? path : QString();
}

QCoro::Task<bool> imagesaver::saveToGallery(QString address, SourceTrust trust)
{
    auto task = imageBytes(address, trust);
    const QByteArray bytes = co_await std::move(task);
    if (bytes.isEmpty())
        co_return false;
    const QString path = QDir::tempPath() + u'/' + fileName(address, QDateTime::currentMSecsSinceEpoch(), bytes);
    if (!writeFile(path, bytes))
        co_return false;
    const bool ok = !PhotoGallery::instance().addImage(path).isEmpty();
    // Removed only once addImage() has returned, and whether or not it succeeded.
    QFile::remove(path);
    co_return ok;
}
