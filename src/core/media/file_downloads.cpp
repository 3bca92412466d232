#include "core/media/file_downloads.h"

#include "core/media/message_files.h"

#include <QDir>
#include <QFileInfo>
#include <limits>

FileDownloads &FileDownloads::instance()
{
    static FileDownloads *s = new FileDownloads;
    return *s;
}

qint64 FileDownloads::capFor(qint64 announced)
{
    if (announced <= 0)
        return plainhttp::kMaxUnsizedFileBytes;
    // A little slack for a sender whose count was a bit off; never a second file's worth.
    const qint64 margin = std::max<qint64>(64 * 1024, announced / 100);
    return announced > std::numeric_limits<qint64>::max() - margin ? announced : announced + margin;
}

QCoro::Task<plainhttp::DownloadResult> FileDownloads::run(Request request, plainhttp::Progress progress)
{
    plainhttp::DownloadResult refused;
    refused.status = plainhttp::DownloadStatus::Cancelled;
    if (request.msgId.isEmpty() || m_running.contains(request.msgId))
        co_return refused;
    // Only addresses are fetched: a peer's "file:///etc/passwd" or local path is never read.
    if (!plainhttp::isHttpUrl(request.url)) {
        refused.status = plainhttp::DownloadStatus::BadUrl;
        co_return refused;
    }
    const QString path = MessageFiles::freePath(request.name, m_reserved);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        refused.status = plainhttp::DownloadStatus::WriteError;
        co_return refused;
    }
    const QString msgId = request.msgId;
    Running &running = m_running[msgId];
    running.convId = request.convId;
    m_reserved.insert(path);
    emit runningChanged(msgId);

    plainhttp::DownloadOptions options;
    options.maxBytes = capFor(request.announced);
    options.expectedBytes = std::max<qint64>(0, request.announced);
    options.cancel = running.cancel;
    options.progress = std::move(progress);
    auto transfer = plainhttp::download(QUrl(request.url), path, options);
    const plainhttp::DownloadResult result = co_await std::move(transfer);
    m_running.remove(msgId);
    m_reserved.remove(path);
    emit runningChanged(msgId);
    co_return result;
}

bool FileDownloads::cancel(const QString &msgId)
{
    const auto it = m_running.constFind(msgId);
    if (it == m_running.cend())
        return false;
    it->cancel.cancel();
    return true;
}

void FileDownloads::cancelConversation(qint64 convId)
{
    for (const Running &r : std::as_const(m_running))
        if (r.convId == convId)
            r.cancel.cancel();
}

void FileDownloads::cancelAll()
{
    for (const Running &r : std::as_const(m_running))
        r.cancel.cancel();
}
