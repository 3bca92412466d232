/*
 * Fetches an installer into a hidden file, has it checked, and gives it its visible name last. The
 * bytes go through plainhttp, the check is the caller's coroutine, and installerfile::freePath
 * proposes the final name. Each failure throws, and unwinding destroys the TempFile, which deletes
 * what was downloaded.
 */
#include "core/update/installer_download.h"

#include "core/media/plain_http.h"
#include "core/update/installer_file.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <stdexcept>

namespace installerdownload {

namespace {

[[noreturn]] void fail(const QString &text) { throw std::runtime_error(text.toStdString()); }

// Removes the hidden download unless it was handed over.
struct TempFile {
    QString path;
    // An empty path means the file was renamed and now belongs to the caller.
    ~TempFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

QCoro::Task<QString> fetch(QUrl url, QString dir, QString fileName, Progress progress, Verify verify)
{
    if (!plainhttp::isHttpUrl(url))
        fail(QStringLiteral("不支持的下载地址"));
    if (!QDir().mkpath(dir))
        fail(QStringLiteral("无法创建下载目录"));

    TempFile temp;
    // In the same folder as the target, so the final rename need not cross file systems; the
    // random id keeps parallel downloads apart.
    temp.path = dir + QStringLiteral("/.download-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    plainhttp::DownloadOptions options;
    options.maxBytes = plainhttp::kMaxInstallerBytes;
    options.stallTimeoutMs = kStallTimeoutMs;
    if (progress) {
        options.progress = [progress](qint64 received, qint64 total) {
            // Without a known total there is no fraction to report, and dividing by it would be
            // meaningless.
            if (total > 0)
                progress(double(received) / double(total));
        };
    }
    auto task = plainhttp::download(url, temp.path, options);
    const plainhttp::DownloadResult r = co_await std::move(task);
    if (!r.ok())
        fail(r.status == plainhttp::DownloadStatus::WriteError || r.status == plainhttp::DownloadStatus::NotWritable
                 ? QStringLiteral("写入安装包失败")
                 : r.error);

    if (verify) {
        auto check = verify(temp.path);
        const std::optional<QString> refused = co_await std::move(check);
        if (refused)
            fail(*refused); // the downloaded file goes with `temp`
    }

    // QFile::rename does not overwrite, so a name taken since freePath() looked makes it fail. The
    // next round starts from a higher number: attempt 3 tries " (3)" first.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = installerfile::freePath(dir, fileName, attempt);
        if (QFile::rename(temp.path, target)) {
            temp.path.clear();
            co_return target;
        }
    }
    fail(QStringLiteral("无法保存安装包"));
}

} // namespace installerdownload
