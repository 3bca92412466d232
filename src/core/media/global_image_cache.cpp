/*
 * Keeps images on disk through a DiskFileCache and warms small ones into QPixmapCache under the
 * same URL. Downloads go through fileFor(), which logs a miss and asks the disk cache; preload()
 * and cacheLocalImage() then hand the file to precache(). localFile() and getBytes() stop at the
 * disk and leave the pixmap cache as it was. Trouble with a file ends in a log line or an empty
 * result.
 */
#include "core/media/global_image_cache.h"

#include "core/media/disk_file_cache.h"
#include "core/media/plain_http.h"
#include "utils/log_util.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QThread>

GlobalImageCache &GlobalImageCache::instance()
{
    static GlobalImageCache *s_instance = new GlobalImageCache;
    return *s_instance;
}

// The values fill DiskFileCache::Config by position, so their order must follow its fields: 120000
// is the download timeout in milliseconds, and the last one turns on rememberRefusals.
GlobalImageCache::GlobalImageCache()
    : m_disk(new DiskFileCache({QStringLiteral("global_image_cache"), kStalePeriodMs, kMaxFiles, 120000, kMaxBytes,
                                plainhttp::kMaxImageBytes, true},
                               this))
{
}

void GlobalImageCache::precache(const QString &url, const QString &file)
{
    // Pixmaps exist only in a GUI application and on its thread.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    QPixmap pm;
    if (QPixmapCache::find(url, &pm))
        return;
    // Only small pictures are warmed here, on this thread; a large one (a peer's
    // 5600-pixel avatar) would not fit the pixmap cache anyway and is decoded at its
    // drawn size on the decoder's worker instead.
    QImageReader reader(file);
    const QSize size = reader.size();
    // The limit is 1,048,576 pixels: 1024x1024 still passes, 5600x5600 (31,360,000) does not. The
    // qint64 keeps a huge product from overflowing int. A format that tells no size up front goes
    // on to be decoded.
    if (size.isValid() && qint64(size.width()) * size.height() > kPrecacheMaxPixels)
        return;
    const QImage img(file);
    // Callers have to catch this; in a coroutine it would otherwise reach whoever awaits it.
    if (img.isNull())
        throw std::runtime_error("无法解码图片");
    QPixmapCache::insert(url, QPixmap::fromImage(img));
}

void GlobalImageCache::cacheLocalImage(const QString &file, const QString &url)
{
    QString stored;
    if (!QFileInfo(file).isFile()) {
        qDebug().noquote() << "❗ [cacheLocalImage] 磁盘写入失败: 文件不存在";
    } else {
        stored = m_disk->putLocalFile(url, file, DiskFileCache::extensionOf(file));
        if (stored.isEmpty())
            qDebug().noquote() << "❗ [cacheLocalImage] 磁盘写入失败: 无法写入缓存";
    }
    try {
        // A failed store does not stop the warming: the picture is then decoded from the original
        // file.
        precache(url, stored.isEmpty() ? file : stored);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❗ [cacheLocalImage] 内存缓存失败: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<QString> GlobalImageCache::fileFor(QString url, QString missLine)
{
    // cachedFile() returns stale copies too, so fetching one of those again logs no miss.
    if (m_disk->cachedFile(url).isEmpty() && !m_disk->isRefused(url))
        qDebug().noquote() << missLine + logutil::safeUrl(url);
    const QString path = co_await m_disk->getSingleFile(url);
    // A file can vanish from the folder behind the cache's back; callers then get an empty string,
    // not a dead path.
    co_return QFileInfo::exists(path) ? path : QString();
}

QCoro::Task<void> GlobalImageCache::preload(QString url)
{
    const QString miss = QStringLiteral("🌐 [preload] 未命中磁盘 → 正在从网络下载: ");
    QString path = co_await fileFor(url, miss);
    // An address refused just now (or before) is not asked again.
    if (path.isEmpty() && !m_disk->isRefused(url)) {
        qDebug().noquote() << "❗ [preload] 从磁盘加载异常，将从网络下载: " + logutil::safeUrl(url);
        path = co_await m_disk->getSingleFile(url);
    }
    if (path.isEmpty())
        co_return;
    try {
        precache(url, path);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❗ [preload] 内存缓存失败: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<QString> GlobalImageCache::localFile(QString url)
{
    const QString miss = QStringLiteral("🌐 [localFile] 未命中磁盘 → 从网络下载: ");
    co_return co_await fileFor(url, miss);
}

QCoro::Task<QByteArray> GlobalImageCache::getBytes(QString url)
{
    const QString miss = QStringLiteral("🌐 [getBytes] 未命中磁盘 → 从网络下载: ");
    const QString path = co_await fileFor(url, miss);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "❗ [getBytes] 读取失败: " + logutil::safeUrl(url);
        co_return QByteArray();
    }
    co_return f.readAll();
}

void GlobalImageCache::clear()
{
    qDebug().noquote() << "🗑 [clear] 清空磁盘缓存...";
    // Pixmaps warmed earlier stay, and precache() returns early for their URLs as long as
    // QPixmapCache holds them.
    m_disk->clear();
    qDebug().noquote() << "🗑 [clear] 完成.";
}
