#include "core/media/disk_file_cache.h"

#include "core/media/plain_http.h"
#include "utils/json.h"
#include "utils/log_util.h"
#include "utils/worker_pools.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

namespace {
const char kIndexFile[] = "index.json";

// Whether an entry's file is one the cache wrote: a regular file, not a link. Anything else
// in its place (a FIFO, whose reader waits for a writer that never comes; a link to a file
// elsewhere) counts as missing and gives way to the next download.
bool isEntryFile(const QString &path)
{
    const QFileInfo info(path);
    return !info.isSymLink() && info.isFile();
}
constexpr int kIndexVersion = 1;

// Index files are written off the UI thread, one at a time and in the order asked: each write
// ends in a flush to the disk, which takes tens of milliseconds on a busy disk (and a
// scrolled list of pictures touches its entries every second).
QThreadPool &indexWriter()
{
    static QThreadPool *const pool = [] {
        auto *one = new QThreadPool; // never freed: stopped with the others at the end
        one->setMaxThreadCount(1);
        one->setObjectName(QStringLiteral("CacheIndex"));
        // The last index written names the files the cache keeps: it goes out.
        workerpools::add(one, workerpools::Queued::Finish);
        return one;
    }();
    return *pool;
}
} // namespace

DiskFileCache::DiskFileCache(Config config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    m_dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/' + m_config.key;
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(1000);
    connect(m_saveTimer, &QTimer::timeout, this, &DiskFileCache::saveIndex);
}

DiskFileCache::~DiskFileCache() { flush(); }

void DiskFileCache::flush()
{
    if (m_saveTimer->isActive())
        saveIndex();
    indexWriter().waitForDone();
}

void DiskFileCache::setDirectory(const QString &dir)
{
    flush();
    m_dir = dir;
    m_entries.clear();
    m_loaded = false;
}

void DiskFileCache::setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }

void DiskFileCache::setNetworkAccessManager(QNetworkAccessManager *nam) { m_nam = nam; }

qint64 DiskFileCache::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QString DiskFileCache::hashKey(const QString &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString DiskFileCache::sanitizeExtension(const QString &extension)
{
    if (extension.isEmpty() || extension.size() > 5)
        return {};
    for (const QChar c : extension) {
        if (!(c.unicode() < 128 && c.isLetterOrNumber()))
            return {};
    }
    return extension.toLower();
}

QString DiskFileCache::extensionOf(const QString &urlOrPath)
{
    QString path = urlOrPath;
    if (plainhttp::isHttpUrl(urlOrPath))
        path = QUrl(urlOrPath).path();
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString DiskFileCache::pathOf(const Entry &e) const { return m_dir + u'/' + e.file; }

void DiskFileCache::ensureLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QDir().mkpath(m_dir);
    // An index still being written (by another cache of the same folder) is read whole.
    indexWriter().waitForDone();
    QFile f(m_dir + u'/' + QLatin1String(kIndexFile));
    if (f.open(QIODevice::ReadOnly)) {
        const auto doc = json::parse(f.readAll());
        if (doc && doc->is_object() && doc->value("v", 0) == kIndexVersion && (*doc)["entries"].is_array()) {
            for (const Json &j : (*doc)["entries"]) {
                const QString hash = json::str(j, "k");
                const QString file = json::str(j, "f");
                // Names are ours; anything else in an edited index is ignored.
                if (hash.size() != 64 || !file.startsWith(hash))
                    continue;
                const qint64 stored = j.value("s", qint64(0));
                const qint64 size = j.contains("b") ? j.value("b", qint64(0)) : QFileInfo(m_dir + u'/' + file).size();
                m_entries.insert(hash, Entry{file, stored, j.value("t", stored), size});
            }
        }
    }
    // Files that no entry names (an interrupted write, a lost index) are dropped.
    const QDir dir(m_dir);
    QSet<QString> known;
    for (const Entry &e : std::as_const(m_entries))
        known.insert(e.file);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != QLatin1String(kIndexFile) && !known.contains(name))
            QFile::remove(dir.filePath(name));
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (isEntryFile(pathOf(it.value()))) {
            ++it;
            continue;
        }
        QFile::remove(pathOf(it.value()));
        it = m_entries.erase(it);
    }
    evict();
}

void DiskFileCache::saveIndex()
{
    m_saveTimer->stop();
    if (!m_loaded)
        return;
    QList<QPair<QString, Entry>> list;
    list.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        list.append({it.key(), it.value()});
    const QString dir = m_dir, key = m_config.key;
    auto write = [list = std::move(list), dir, key]() mutable {
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.second.touched < b.second.touched; });
        Json entries = Json::array();
        for (const auto &[hash, e] : list)
            entries.push_back(Json{{"k", json::toStd(hash)}, {"f", json::toStd(e.file)}, {"s", e.stored}, {"t", e.touched}, {"b", e.size}});
        const Json doc{{"v", kIndexVersion}, {"entries", std::move(entries)}};
        QDir().mkpath(dir);
        QSaveFile f(dir + u'/' + QLatin1String(kIndexFile));
        if (!f.open(QIODevice::WriteOnly) || f.write(json::dump(doc)) < 0 || !f.commit())
            qWarning().noquote() << "❌ [DiskCache]" << key << "索引写入失败";
    };
    // Once the program ends (a cache let go after the pools stopped), no thread starts for it.
    if (workerpools::stopping())
        write();
    else
        indexWriter().start(std::move(write));
}

void DiskFileCache::scheduleSave()
{
    if (!m_saveTimer->isActive())
        m_saveTimer->start();
}

void DiskFileCache::removeEntry(const QString &hash)
{
    const auto it = m_entries.find(hash);
    if (it == m_entries.end())
        return;
    QFile::remove(pathOf(it.value()));
    m_entries.erase(it);
}

void DiskFileCache::evict()
{
    const qint64 cutoff = now() - m_config.stalePeriodMs;
    QList<QPair<qint64, QString>> byUse;
    qint64 bytes = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        bytes += it.value().size;
        if (it.value().touched < cutoff)
            byUse.append({std::numeric_limits<qint64>::min(), it.key()}); // unused too long: goes first
        else
            byUse.append({it.value().touched, it.key()});
    }
    std::sort(byUse.begin(), byUse.end());
    qsizetype excess = byUse.size() - m_config.maxFiles;
    const auto overBudget = [&] { return m_config.maxBytes > 0 && bytes > m_config.maxBytes; };
    for (const auto &[touched, hash] : byUse) {
        if (touched != std::numeric_limits<qint64>::min() && excess <= 0 && !overBudget())
            break;
        bytes -= m_entries.value(hash).size;
        removeEntry(hash);
        --excess;
    }
}

int DiskFileCache::count()
{
    ensureLoaded();
    return int(m_entries.size());
}

qint64 DiskFileCache::totalBytes()
{
    ensureLoaded();
    qint64 bytes = 0;
    for (const Entry &e : std::as_const(m_entries))
        bytes += e.size;
    return bytes;
}

QString DiskFileCache::cachedFile(const QString &url)
{
    ensureLoaded();
    const auto it = m_entries.find(hashKey(url));
    if (it == m_entries.end())
        return {};
    const QString path = pathOf(it.value());
    if (!isEntryFile(path)) {
        QFile::remove(path);
        m_entries.erase(it);
        scheduleSave();
        return {};
    }
    it->touched = now();
    scheduleSave();
    return path;
}

QString DiskFileCache::fileNameFor(const QString &hash, const QString &extension) const
{
    const QString ext = sanitizeExtension(extension);
    return ext.isEmpty() ? hash : hash + u'.' + ext;
}

QString DiskFileCache::adopt(const QString &hash, const QString &name)
{
    const auto old = m_entries.constFind(hash);
    if (old != m_entries.cend() && old->file != name)
        QFile::remove(pathOf(old.value()));
    const qint64 t = now();
    m_entries.insert(hash, Entry{name, t, t, QFileInfo(m_dir + u'/' + name).size()});
    evict();
    saveIndex();
    return m_entries.contains(hash) ? m_dir + u'/' + name : QString();
}

QString DiskFileCache::putFile(const QString &url, const QByteArray &bytes, const QString &extension)
{
    ensureLoaded();
    const QString hash = hashKey(url);
    const QString name = fileNameFor(hash, extension);
    QDir().mkpath(m_dir);
    QSaveFile f(m_dir + u'/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        qWarning().noquote() << "❌ [DiskCache]" << m_config.key << "写入失败:" << logutil::safeUrl(url);
        return {};
    }
    return adopt(hash, name);
}

QString DiskFileCache::putLocalFile(const QString &url, const QString &source, const QString &extension)
{
    ensureLoaded();
    const QString hash = hashKey(url);
    const QString name = fileNameFor(hash, extension);
    const QString target = m_dir + u'/' + name;
    const QString part = target + QStringLiteral(".part");
    QDir().mkpath(m_dir);
    QFile::remove(part);
    if (!QFile::copy(source, part)) {
        qWarning().noquote() << "❌ [DiskCache]" << m_config.key << "写入失败:" << logutil::safeUrl(url);
        return {};
    }
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        qWarning().noquote() << "❌ [DiskCache]" << m_config.key << "写入失败:" << logutil::safeUrl(url);
        return {};
    }
    return adopt(hash, name);
}

void DiskFileCache::clear()
{
    ensureLoaded();
    m_entries.clear();
    // A write under way would lose its file to the sweep below (or bring the old index back
    // after it): it ends first.
    m_saveTimer->stop();
    indexWriter().waitForDone();
    QDir dir(m_dir);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
    // Asked by the user, rarely: done when it returns, the empty index included.
    saveIndex();
    indexWriter().waitForDone();
}

QCoro::Task<QString> DiskFileCache::getSingleFile(QString url)
{
    ensureLoaded();
    if (!plainhttp::isHttpUrl(url))
        co_return QString();
    const QString hash = hashKey(url);
    const auto it = m_entries.find(hash);
    if (it != m_entries.end() && now() - it->stored < m_config.stalePeriodMs) {
        const QString cached = cachedFile(url);
        if (!cached.isEmpty())
            co_return cached;
    }
    if (isRefused(url))
        co_return cachedFile(url); // an outdated copy still beats a placeholder
    if (DiskCacheDownload *running = m_inflight.value(hash)) {
        struct Awaiter
        {
            DiskCacheDownload *running;
            std::shared_ptr<QString> path;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { running->waiters.append(handle); }
            QString await_resume() const { return *path; }
        };
        // A named awaiter: GCC 12 may destroy a temporary one twice.
        Awaiter awaiter{running, running->path};
        QString path = co_await awaiter;
        co_return path;
    }
    co_return co_await download(url, hash);
}

bool DiskFileCache::isRefused(const QString &url) const
{
    if (!m_config.rememberRefusals)
        return false;
    const QString hash = hashKey(url);
    if (m_refused.contains(hash))
        return true;
    const auto it = m_unreachable.constFind(hash);
    return it != m_unreachable.cend() && now() - *it < kUnreachableRetryMs;
}

void DiskFileCache::retry(const QString &url)
{
    const QString hash = hashKey(url);
    m_refused.remove(hash);
    m_unreachable.remove(hash);
}

namespace {
// The server answered and the answer was refused (not a network that is down for now).
bool refusedByServer(const plainhttp::DownloadResult &r)
{
    using plainhttp::DownloadStatus;
    switch (r.status) {
    case DownloadStatus::BadUrl:
    case DownloadStatus::HttpError:
    case DownloadStatus::TimedOut:
    case DownloadStatus::TooLarge:
        return true;
    case DownloadStatus::NetworkError:
        return r.bytes > 0; // broken off mid-body
    default:
        return false;
    }
}
} // namespace

QCoro::Task<QString> DiskFileCache::download(QString url, QString hash)
{
    QPointer<DiskFileCache> self(this);
    auto *marker = new DiskCacheDownload;
    // Each waiter goes on in a turn of its own, after the marker is gone.
    const auto finish = [](DiskCacheDownload *marker, const QString &path) {
        *marker->path = path;
        for (const std::coroutine_handle<> handle : std::as_const(marker->waiters))
            QTimer::singleShot(0, [handle] { handle.resume(); });
        delete marker;
    };
    m_inflight.insert(hash, marker);
    QDir().mkpath(m_dir);
    const QString name = fileNameFor(hash, extensionOf(url));
    plainhttp::DownloadOptions options;
    options.maxBytes = m_config.maxFileBytes;
    options.totalTimeoutMs = m_config.downloadTimeoutMs;
    options.nam = m_nam;
    // Written beside the entry and renamed over it only when complete: a failed refresh
    // keeps the older copy.
    auto task = plainhttp::download(QUrl(url), m_dir + u'/' + name, options);
    const plainhttp::DownloadResult r = co_await std::move(task);
    if (!self) {
        finish(marker, QString());
        co_return QString();
    }
    m_inflight.remove(hash);
    QString path;
    if (r.ok()) {
        path = adopt(hash, name);
    } else {
        qDebug().noquote() << "❌ [DiskCache]" << m_config.key << r.error << logutil::safeUrl(url);
        if (m_config.rememberRefusals && r.status != plainhttp::DownloadStatus::Cancelled) {
            if (refusedByServer(r))
                m_refused.insert(hash);
            else
                m_unreachable.insert(hash, now());
        }
        // Offline or the store refuses: an outdated copy still beats a placeholder.
        path = cachedFile(url);
    }
    finish(marker, path);
    co_return path;
}
