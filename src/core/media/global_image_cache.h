#pragma once
// The images the chats show (message images, avatars, gallery pictures), kept on disk for
// 30 days (at most 800 files and 512 MiB) and warmed into QPixmapCache under their URL, so that an
// image seen once, or sent from this machine, shows again without a download. An address
// the server refused (too large, an error, broken off) is not fetched again this run.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class DiskFileCache;

class GlobalImageCache : public QObject
{
    Q_OBJECT
public:
    static GlobalImageCache &instance();

    static constexpr qint64 kStalePeriodMs = 2592000LL * 1000;
    static constexpr int kMaxFiles = 800;
    static constexpr qint64 kMaxBytes = 512LL * 1024 * 1024;
    // Pictures larger than this are not decoded into the pixmap cache when stored.
    static constexpr qint64 kPrecacheMaxPixels = 1024 * 1024;

    // Stores the local file under `url` (its extension comes from the file's path) and
    // warms the decoded-image cache. Never fails: problems are logged.
    void cacheLocalImage(const QString &file, const QString &url);
    // Makes sure `url` is on disk and decoded into the pixmap cache.
    QCoro::Task<void> preload(QString url);
    // The image's bytes, downloading them when needed; empty on failure.
    QCoro::Task<QByteArray> getBytes(QString url);
    // The local file of `url`, downloading it when needed; empty on failure.
    QCoro::Task<QString> localFile(QString url);
    // Empties the disk cache. QPixmapCache is left to the caller.
    void clear();

    DiskFileCache &disk() { return *m_disk; }

private:
    GlobalImageCache();
    QCoro::Task<QString> fileFor(QString url, QString missLine);
    static void precache(const QString &url, const QString &file);

    DiskFileCache *m_disk;
};
