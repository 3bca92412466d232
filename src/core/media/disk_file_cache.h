#pragma once
// A bounded disk cache of downloaded files, addressed by URL. File names are a hash of the
// URL (never a part of it) plus a short sanitised extension. Entries older than the stale
// period are fetched again; the cache keeps at most `maxFiles` files and `maxBytes` bytes
// and drops the least recently used first. Downloads stream to disk and stop at
// `maxFileBytes`. The index is a small JSON file beside the files.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <coroutine>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTimer;

// One download in progress; later askers for the same URL wait for its end, each resumed
// once with its path (not through a signal of this object, which the download frees).
struct DiskCacheDownload
{
    QList<std::coroutine_handle<>> waiters;
    std::shared_ptr<QString> path = std::make_shared<QString>();
};

class DiskFileCache : public QObject
{
    Q_OBJECT
public:
    struct Config {
        QString key;            // folder name under the cache location
        qint64 stalePeriodMs = 0;
        int maxFiles = 0;
        int downloadTimeoutMs = 120000;
        qint64 maxBytes = 0;     // byte budget of the whole folder; 0: none
        qint64 maxFileBytes = 0; // cap of one download; 0: none
        // An address the server refused (an error status, too large, too slow, broken off
        // mid-body) is not fetched again until the client quits or retry() allows it; one
        // that could not be reached at all is asked again after kUnreachableRetryMs.
        bool rememberRefusals = false;
    };
    static constexpr qint64 kUnreachableRetryMs = 30000;

    explicit DiskFileCache(Config config, QObject *parent = nullptr);
    ~DiskFileCache() override;

    // Tests put the cache in their own folder, on their own clock and network, and give
    // it a smaller cap of one download (an endless body then ends soon on a busy machine).
    // The folder left behind gets its index first and nothing more afterwards.
    void setDirectory(const QString &dir);
    void setMaxFileBytes(qint64 bytes) { m_config.maxFileBytes = bytes; }
    void setClock(std::function<qint64()> nowMs);
    void setNetworkAccessManager(QNetworkAccessManager *nam);

    const Config &config() const { return m_config; }
    QString directory() const { return m_dir; }

    // The cached file of `url` when it is fresh, else downloads and stores it first.
    // Empty when the address is not http(s) or the download fails and no copy is kept.
    QCoro::Task<QString> getSingleFile(QString url);
    // True when `url` is not fetched now (see Config::rememberRefusals).
    bool isRefused(const QString &url) const;
    // The next ask for `url` fetches it once more (the user's retry).
    void retry(const QString &url);
    // The cached file of `url` when there is one (fresh or not); never downloads.
    QString cachedFile(const QString &url);
    // Stores bytes under `url`; `extension` is reduced to a few ASCII letters and digits.
    // Returns the stored file, empty when it could not be written.
    QString putFile(const QString &url, const QByteArray &bytes, const QString &extension);
    // Stores a copy of the local file `source` under `url` without reading it into memory.
    QString putLocalFile(const QString &url, const QString &source, const QString &extension);
    // Deletes every file and entry.
    void clear();
    // Writes an index that waits for its time now, and returns once every index write
    // asked for so far is done.
    void flush();
    int count();
    // Bytes of all cached files.
    qint64 totalBytes();

    // Lower-case hex SHA-256 of the URL text.
    static QString hashKey(const QString &url);
    // At most 5 ASCII letters or digits, lower-cased; anything else gives "".
    static QString sanitizeExtension(const QString &extension);
    // The extension of an address or path: the text after the last "." of its last segment.
    static QString extensionOf(const QString &urlOrPath);

private:
    struct Entry {
        QString file;     // file name inside the folder
        qint64 stored = 0;
        qint64 touched = 0;
        qint64 size = 0;
    };
    void ensureLoaded();
    void saveIndex();
    void scheduleSave();
    void evict();
    void removeEntry(const QString &hash);
    // Records the file `name`, just written into the folder, as the entry of `hash`.
    QString adopt(const QString &hash, const QString &name);
    QString fileNameFor(const QString &hash, const QString &extension) const;
    QString pathOf(const Entry &e) const;
    qint64 now() const;
    QCoro::Task<QString> download(QString url, QString hash);

    Config m_config;
    QString m_dir;
    std::function<qint64()> m_clock;
    QNetworkAccessManager *m_nam = nullptr;
    QHash<QString, Entry> m_entries;
    QHash<QString, DiskCacheDownload *> m_inflight;
    QSet<QString> m_refused;              // hashes of refused addresses
    QHash<QString, qint64> m_unreachable; // hash → when it could not be reached
    QTimer *m_saveTimer = nullptr;
    bool m_loaded = false;
};
