#include "core/media/plain_http.h"

#include "utils/program_end.h"
#include "utils/reply_finished.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QHash>
#include <QDateTime>
#include <QStorageInfo>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plainhttp {

bool isHttpUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isHttpUrl(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    return isHttpUrl(QUrl(t));
}

namespace {

// Part files of running downloads (UI thread), removed at quit.
QHash<QString, int> &liveParts()
{
    static QHash<QString, int> parts;
    return parts;
}

void watchQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { abandonAll(); });
}

// Holds a part file in liveParts() for the life of one download.
class PartGuard
{
public:
    explicit PartGuard(QString path) : m_path(std::move(path))
    {
        watchQuit();
        ++liveParts()[m_path];
    }
    ~PartGuard()
    {
        auto it = liveParts().find(m_path);
        if (it != liveParts().end() && --*it <= 0)
            liveParts().erase(it);
    }
    PartGuard(const PartGuard &) = delete;
    PartGuard &operator=(const PartGuard &) = delete;

private:
    QString m_path;
};

} // namespace

namespace {

FreeSpaceProbe &freeSpaceProbe()
{
    static FreeSpaceProbe probe;
    return probe;
}

// Free space is checked again after this many bytes.
constexpr qint64 kSpaceCheckBytes = 4 * kMiB;

// A part file younger than this may belong to a download that is just taking its lock.
constexpr qint64 kFreshPartMs = 5000;

// Takes (or tests for) the advisory lock of a part file without waiting.
bool lockPart(QFile &file)
{
#ifdef Q_OS_UNIX
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

} // namespace

qint64 freeBytes(const QString &folder)
{
    if (freeSpaceProbe())
        return freeSpaceProbe()(folder);
    // The folder may not exist yet: its nearest existing parent is on the same disk.
    QString dir = QDir::cleanPath(folder);
    while (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir)
            break;
        dir = up;
    }
    const QStorageInfo info(dir);
    return info.isValid() ? info.bytesAvailable() : -1;
}

void setFreeSpaceProbe(FreeSpaceProbe probe) { freeSpaceProbe() = std::move(probe); }

namespace {
// Whether `bytes` more still leave `keep` free in `folder` (true when the free space is unknown).
bool roomFor(const QString &folder, qint64 bytes, qint64 keep)
{
    const qint64 free = freeBytes(folder);
    return free < 0 || free - bytes >= keep;
}

// A write that failed because the disk (or the user's quota) is full says so: the user can
// make room, while a plain write error leaves them guessing. Read right after the write.
DownloadStatus writeFailure(const QFile &file)
{
    const int err = errno;
    bool full = file.error() == QFileDevice::ResourceError || err == ENOSPC;
#ifdef EDQUOT
    full = full || err == EDQUOT;
#endif
    return full ? DownloadStatus::NoSpace : DownloadStatus::WriteError;
}

// Why a folder or file could not be made, from the call's errno.
DownloadStatus makeFailure(int err)
{
    if (err == EACCES || err == EPERM || err == EROFS)
        return DownloadStatus::NotWritable;
#ifdef EDQUOT
    if (err == EDQUOT)
        return DownloadStatus::NoSpace;
#endif
    return err == ENOSPC ? DownloadStatus::NoSpace : DownloadStatus::WriteError;
}
} // namespace

bool removeStalePart(const QString &part)
{
    const QFileInfo info(part);
    if (!info.isFile() || info.lastModified().toUTC() > QDateTime::currentDateTimeUtc().addMSecs(-kFreshPartMs))
        return false;
    QFile file(part);
    // A running download, here or in the other interface's process, holds its lock.
    if (!file.open(QIODevice::ReadOnly) || !lockPart(file))
        return false;
    return QFile::remove(part);
}

void abandonAll()
{
    for (auto it = liveParts().cbegin(); it != liveParts().cend(); ++it)
        QFile::remove(it.key());
}

QStringList partFiles() { return liveParts().keys(); }

QNetworkAccessManager *manager()
{
    static QPointer<QNetworkAccessManager> s_manager;
    if (!s_manager) {
        s_manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Stopped before the application object is torn down (see ApiClient::nam).
        programend::atEnd([] { programend::abortReplies(s_manager.data()); });
        qAddPostRoutine([] { programend::endManager(s_manager.data()); });
    }
    return s_manager;
}

struct CancelToken::State {
    bool cancelled = false;
    QPointer<QNetworkReply> reply;
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel() const
{
    m_state->cancelled = true;
    // Queued: the waiting coroutine must not resume inside the caller (often a closing view).
    if (QNetworkReply *reply = m_state->reply)
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
}

bool CancelToken::isCancelled() const { return m_state->cancelled; }

// What the reply's handlers share with the waiting coroutine. The handlers never abort
// the reply directly: abort() finishes it synchronously, which would resume the coroutine
// (and perhaps destroy this state) inside a handler.
class Transfer
{
public:
    Transfer(QNetworkReply *reply, DownloadOptions options) : m_reply(reply), m_options(std::move(options)) {}

    static void setReply(const CancelToken &token, QNetworkReply *reply) { token.m_state->reply = reply; }

    QFile file;
    QString folder; // of the target, for the free-space checks
    qint64 received = 0;
    qint64 total = -1;
    qint64 nextSpaceCheck = kSpaceCheckBytes;
    DownloadStatus stopped = DownloadStatus::Ok; // why the transfer was cut off

    void stop(DownloadStatus why)
    {
        if (stopped != DownloadStatus::Ok)
            return;
        stopped = why;
        QNetworkReply *reply = m_reply;
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }

    // False while the reply is not (yet) a 2xx answer whose body may be kept.
    bool checkHead()
    {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return false; // a redirect's own body
        if (status < 200 || status > 299) {
            stop(DownloadStatus::HttpError);
            return false;
        }
        // A redirect's own "Content-Length: 0" may still be what the reply reports: only a
        // positive length counts as announced.
        bool known = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > 0)
            total = length;
        if (m_options.maxBytes > 0 && total > m_options.maxBytes) {
            stop(DownloadStatus::TooLarge);
            return false;
        }
        return true;
    }

    // Writes what the reply holds; false once the transfer has to stop.
    bool drain()
    {
        const QByteArray chunk = m_reply->readAll();
        if (stopped != DownloadStatus::Ok || m_options.cancel.isCancelled() || !checkHead())
            return false;
        if (chunk.isEmpty())
            return true;
        if (m_options.maxBytes > 0 && received + chunk.size() > m_options.maxBytes) {
            stop(DownloadStatus::TooLarge);
            return false;
        }
        errno = 0;
        if (file.write(chunk) != chunk.size()) {
            stop(writeFailure(file));
            return false;
        }
        received += chunk.size();
        if (m_options.keepFreeBytes > 0 && received >= nextSpaceCheck) {
            nextSpaceCheck = received + kSpaceCheckBytes;
            if (!roomFor(std::max<qint64>(0, std::max(m_options.expectedBytes, total) - received))) {
                stop(DownloadStatus::NoSpace);
                return false;
            }
        }
        if (m_options.progress) {
            const qint64 expected = m_options.expectedBytes > 0 ? m_options.expectedBytes : total;
            m_options.progress(received, expected >= received ? expected : -1);
        }
        return true;
    }

    const DownloadOptions &options() const { return m_options; }

    bool roomFor(qint64 bytes) const { return plainhttp::roomFor(folder, bytes, m_options.keepFreeBytes); }

private:
    QNetworkReply *m_reply;
    DownloadOptions m_options;
};

namespace {

QString errorText(DownloadStatus status, int httpStatus, int networkError, qint64 maxBytes)
{
    switch (status) {
    case DownloadStatus::Ok: return {};
    case DownloadStatus::BadUrl: return QStringLiteral("不支持的下载地址");
    case DownloadStatus::HttpError: return QStringLiteral("下载失败 (HTTP %1)").arg(httpStatus);
    case DownloadStatus::NetworkError: return QStringLiteral("下载失败 (网络错误 %1)").arg(networkError);
    case DownloadStatus::TimedOut: return QStringLiteral("下载超时");
    case DownloadStatus::TooLarge:
        return QStringLiteral("文件过大 (超过 %1)").arg(QLocale::c().formattedDataSize(maxBytes, 0));
    case DownloadStatus::WriteError: return QStringLiteral("写入文件失败");
    case DownloadStatus::NoSpace: return QStringLiteral("存储空间不足");
    case DownloadStatus::NotWritable: return QStringLiteral("目标文件夹无法写入");
    case DownloadStatus::Cancelled: return QStringLiteral("下载已取消");
    }
    return {};
}

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

DownloadResult finish(DownloadResult r, const Transfer *t, int networkError = 0)
{
    r.error = errorText(r.status, r.httpStatus, networkError, t ? t->options().maxBytes : 0);
    if (t)
        r.bytes = t->received;
    return r;
}

} // namespace

QCoro::Task<DownloadResult> download(QUrl url, QString target, DownloadOptions options)
{
    DownloadResult result;
    if (!isHttpUrl(url) || target.isEmpty()) {
        result.status = DownloadStatus::BadUrl;
        co_return finish(result, nullptr);
    }
    if (options.cancel.isCancelled() || programend::ending()) {
        result.status = DownloadStatus::Cancelled;
        co_return finish(result, nullptr);
    }
    QNetworkAccessManager *nam = options.nam ? options.nam : manager();
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    std::error_code made;
    std::filesystem::create_directories(fsPath(QFileInfo(target).absolutePath()), made);
    if (made) {
        result.status = makeFailure(made.value());
        co_return finish(result, nullptr);
    }
    // A size that does not fit is refused before anything is asked.
    if (options.keepFreeBytes > 0
        && !roomFor(QFileInfo(target).absolutePath(), std::max<qint64>(0, options.expectedBytes), options.keepFreeBytes)) {
        result.status = DownloadStatus::NoSpace;
        co_return finish(result, nullptr);
    }

    QNetworkRequest request(url);
    // Redirects may move to another http(s) host but never down from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(options.stallTimeoutMs);
    // The handlers hold `t`; cut them before the reply outlives this frame.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(nam->get(request), [](QNetworkReply *r) {
        r->disconnect();
        if (!r->isFinished())
            r->abort();
        r->deleteLater();
    });
    QNetworkReply *raw = reply.get();
    // Bounds what the network thread holds while the UI thread is busy. 1 MiB keeps a
    // 200 MiB file's transfer within a few MiB of memory at curl's pace (chat_media_bench);
    // 4 MiB cost some 25 MiB.
    raw->setReadBufferSize(1 * kMiB);
    auto t = std::make_shared<Transfer>(raw, options);
    t->folder = QFileInfo(target).absolutePath();
    const PartGuard guard(part);
    // Opened here for the errno: a folder the user cannot write to is told apart from a full disk.
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.status = makeFailure(errno);
        co_return finish(result, t.get());
    }
    if (!t->file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.status = DownloadStatus::WriteError;
        co_return finish(result, t.get());
    }
    lockPart(t->file);
    Transfer::setReply(options.cancel, raw);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [t] { t->checkHead(); });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [t] { t->drain(); });
    if (options.totalTimeoutMs > 0)
        QTimer::singleShot(options.totalTimeoutMs, raw, [t, raw] {
            if (!raw->isFinished()) // finished and waiting for its turn: not late
                t->stop(DownloadStatus::TimedOut);
        });

    auto finished = replyFinished(raw);
    co_await std::move(finished);
    Transfer::setReply(options.cancel, nullptr);
    raw->disconnect();

    result.httpStatus = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError netError = raw->error();
    // Aborted by the caller or by the program's end (which aborts what is still under way).
    if (options.cancel.isCancelled() || (programend::ending() && netError == QNetworkReply::OperationCanceledError)) {
        result.status = DownloadStatus::Cancelled;
    } else if (t->stopped != DownloadStatus::Ok) {
        result.status = t->stopped;
    } else if (result.httpStatus != 0 && (result.httpStatus < 200 || result.httpStatus > 299)) {
        result.status = DownloadStatus::HttpError;
    } else if (netError == QNetworkReply::OperationCanceledError || netError == QNetworkReply::TimeoutError) {
        result.status = DownloadStatus::TimedOut; // nobody else aborts: the stall timer did
    } else if (netError != QNetworkReply::NoError || result.httpStatus == 0) {
        result.status = DownloadStatus::NetworkError;
    } else if (t->drain() && t->stopped == DownloadStatus::Ok) {
        errno = 0;
        result.status = t->file.flush() ? DownloadStatus::Ok : writeFailure(t->file);
    } else {
        result.status = t->stopped == DownloadStatus::Ok ? DownloadStatus::WriteError : t->stopped;
    }
    t->file.close();
    if (result.status == DownloadStatus::Ok) {
        std::error_code ec;
        std::filesystem::rename(fsPath(part), fsPath(target), ec);
        if (ec)
            result.status = DownloadStatus::WriteError;
        else
            result.path = target;
    }
    if (!result.ok())
        QFile::remove(part);
    co_return finish(result, t.get(), int(netError));
}

} // namespace plainhttp
