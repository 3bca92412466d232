#pragma once
// Downloads of public media (object-store files, stickers, images of messages, backups,
// installers). These go over their own network manager, never carry the user's bearer
// token, and refuse every scheme but http(s): QNetworkAccessManager would otherwise open
// file:, qrc: and data: addresses taken from a message.
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace plainhttp {

// True for an absolute http:// or https:// address with a host.
bool isHttpUrl(const QUrl &url);
bool isHttpUrl(const QString &text);

// The process-wide manager of these downloads (UI thread; no API headers ever set on it).
QNetworkAccessManager *manager();

// The most a download of each kind may bring; a larger body is cut off and thrown away.
inline constexpr qint64 kMiB = 1024 * 1024;
inline constexpr qint64 kMaxImageBytes = 40 * kMiB;          // avatars, message images
inline constexpr qint64 kMaxStickerBytes = 10 * kMiB;
inline constexpr qint64 kMaxClipboardImageBytes = 40 * kMiB;
inline constexpr qint64 kMaxVoiceBytes = 20 * kMiB;
inline constexpr qint64 kMaxBackupBytes = 512 * kMiB;
inline constexpr qint64 kMaxInstallerBytes = 1024 * kMiB;
inline constexpr qint64 kMaxUnsizedFileBytes = 2048 * kMiB; // a chat file that names no size
inline constexpr qint64 kNoLimit = 0;

// Stops a download from elsewhere, e.g. when the conversation that asked for it closes.
// Copies share one state; cancelling is idempotent and may come before the download starts.
// The download ends on a later turn of the event loop, never inside cancel().
class CancelToken
{
public:
    CancelToken();
    void cancel() const;
    bool isCancelled() const;

private:
    friend class Transfer;
    struct State;
    std::shared_ptr<State> m_state;
};

// Bytes written so far and the announced total (-1 when the server gives none).
using Progress = std::function<void(qint64 received, qint64 total)>;

// The bytes free on the disk that holds `folder` (-1 when unknown). Tests replace it; an
// empty function restores the real one.
qint64 freeBytes(const QString &folder);
using FreeSpaceProbe = std::function<qint64(const QString &folder)>;
void setFreeSpaceProbe(FreeSpaceProbe probe);

struct DownloadOptions {
    qint64 maxBytes = kNoLimit;   // the kind's cap from above
    qint64 expectedBytes = 0;     // the size the asker was told; progress counts against it when set
    // Free space the download must leave on the target's disk beyond what it still has to
    // write: checked before it starts and every few MiB; 0 checks nothing.
    qint64 keepFreeBytes = 0;
    int stallTimeoutMs = 60000;   // no byte for this long ends the download
    int totalTimeoutMs = 0;       // 0: as long as bytes keep coming
    Progress progress;
    CancelToken cancel;
    QNetworkAccessManager *nam = nullptr; // tests; default manager()
};

// NotWritable: the target's folder cannot be made or written (no permission, a read-only disk).
enum class DownloadStatus { Ok, BadUrl, HttpError, NetworkError, TimedOut, TooLarge, WriteError, NoSpace, NotWritable, Cancelled };

struct DownloadResult {
    DownloadStatus status = DownloadStatus::NetworkError;
    QString path;       // the target, on success
    qint64 bytes = 0;   // bytes received
    int httpStatus = 0;
    QString error;      // for the log or a toast; never holds the query string of the address
    bool ok() const { return status == DownloadStatus::Ok; }
};

// GET `url` into "<target>.part" (owner-only, parent folders created), renamed to `target`
// (replacing it) once the whole 2xx body is there. On any failure, cap, time-out or cancel
// the part file is removed and `target` is left as it was; when the application quits
// first, abandonAll() removes it. While it runs the part file holds an advisory lock, so
// that removeStalePart() of any process leaves it alone.
QCoro::Task<DownloadResult> download(QUrl url, QString target, DownloadOptions options);

// Removes the part file of every running download. Runs when the application is about to
// quit: the downloads never resume after that to clean up after themselves.
void abandonAll();
// The part files of the running downloads.
QStringList partFiles();
// Removes the part file `part` unless a download of any process holds it or it was
// written in the last few seconds (a download may be just taking its lock). Blocking file
// work: run it off the UI thread. True when it went.
bool removeStalePart(const QString &part);

} // namespace plainhttp
