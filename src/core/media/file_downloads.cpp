/*
 * Fetches the files of messages and keeps what their bubbles show, apart from any view. run()
 * checks a request, reserves a target path, enters the message in m_running and suspends on the
 * transfer, whose progress callback updates that entry for state() to read. The cancel methods
 * merely trip the entry's token; run() cleans up once the transfer returns. No lock guards these
 * tables, so calls belong on one thread.
 */
#include "core/media/file_downloads.h"

#include "core/app/ui_bridge.h"
#include "core/media/message_files.h"
#include "core/media/part_journal.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>

FileDownloads &FileDownloads::instance()
{
    static FileDownloads *s = new FileDownloads;
    return *s;
}

// Adds the larger of 64 KiB and 1% to the announced size: 1,000,000 bytes allow 1,065,536, while
// 100,000,000 allow 101,000,000. Zero or a negative count means no size, and close to the top of
// qint64 the margin is dropped so that the sum cannot overflow.
qint64 FileDownloads::capFor(qint64 announced)
{
    if (announced <= 0)
        return plainhttp::kMaxUnsizedFileBytes;
    // A little slack for a sender whose count was a bit off; never a second file's worth.
    const qint64 margin = std::max<qint64>(64 * 1024, announced / 100);
    return announced > std::numeric_limits<qint64>::max() - margin ? announced : announced + margin;
}

namespace {

// What the user is told of a failure they can mend, on the bubble and once as a toast.
QString failureText(plainhttp::DownloadStatus status)
{
    // A status without a text gives an empty string. run() still files it in m_failed, so state()
    // reports a failure without a reason, and no toast appears.
    switch (status) {
    case plainhttp::DownloadStatus::NoSpace: return QStringLiteral("存储空间不足");
    case plainhttp::DownloadStatus::NotWritable: return QStringLiteral("下载文件夹无法写入");
    default: return {};
    }
}

} // namespace

QCoro::Task<plainhttp::DownloadResult> FileDownloads::run(Request request, plainhttp::Progress progress)
{
    plainhttp::DownloadResult refused;
    refused.status = plainhttp::DownloadStatus::Cancelled;
    if (request.msgId.isEmpty() || m_running.contains(request.msgId))
        co_return refused;
    const QString msgId = request.msgId;
    // Ends a start that did not get as far as m_running. The signal is still needed so that rows
    // read state() again and find the failure.
    const auto fail = [this, &msgId, &refused](plainhttp::DownloadStatus status) {
        refused.status = status;
        m_failed.insert(msgId, failureText(status));
        emit runningChanged(msgId);
        return refused;
    };
    // Only addresses are fetched: a peer's "file:///etc/passwd" or local path is never read.
    if (!plainhttp::isHttpUrl(request.url))
        co_return fail(plainhttp::DownloadStatus::BadUrl);
    // m_reserved goes in because a running download still writes to its ".part": its final name
    // looks free on disk, and a second file of that name could be given it too.
    const QString path = MessageFiles::freePath(request.name, m_reserved);
    if (path.isEmpty())
        co_return fail(plainhttp::DownloadStatus::WriteError);
    Running &running = m_running[msgId];
    running.convId = request.convId;
    m_failed.remove(msgId);
    m_reserved.insert(path);
    emit runningChanged(msgId);

    plainhttp::DownloadOptions options;
    options.maxBytes = capFor(request.announced);
    options.expectedBytes = std::max<qint64>(0, request.announced);
    options.keepFreeBytes = kKeepFreeBytes;
    options.cancel = running.cancel;
    // Looks the entry up on each call, as a reference into the hash would not survive later
    // inserts or the removal below. Rows hear of whole percents: a step from 12.4% to 12.9% is
    // stored silently, one to 13.1% emits.
    options.progress = [this, msgId, progress = std::move(progress)](qint64 received, qint64 total) {
        if (auto it = m_running.find(msgId); it != m_running.end()) {
            const double p = total > 0 ? std::clamp(double(received) / double(total), 0.0, 1.0) : 0.0;
            const bool moved = int(p * 100) != int(it->progress * 100) || it->unsized != (total <= 0);
            it->progress = p;
            it->unsized = total <= 0;
            if (moved)
                emit progressed(msgId);
        }
        if (progress)
            progress(received, total);
    };
    // Listed before it exists: a kill at any point leaves nothing the next start misses.
    const QString part = path + QStringLiteral(".part");
    partjournal::add(part);
    auto transfer = plainhttp::download(QUrl(request.url), path, options);
    const plainhttp::DownloadResult result = co_await std::move(transfer);
    partjournal::drop(part);
    // The entry goes before the signals below, since state() lets a running download hide a
    // failure and a listener that calls run() again would be refused.
    m_running.remove(msgId);
    m_reserved.remove(path);
    if (!result.ok() && result.status != plainhttp::DownloadStatus::Cancelled) {
        qDebug().noquote() << "[download] ❌" << result.error;
        m_failed.insert(msgId, failureText(result.status));
    }
    if (const QString why = failureText(result.status); !why.isEmpty())
        UiBridge::instance().showToast(why);
    // The store remembers the path before any view hears that the download ended.
    if (result.ok())
        emit finished(msgId, request.convId, result.path);
    emit runningChanged(msgId);
    co_return result;
}

QCoro::Task<void> FileDownloads::removeStaleParts()
{
    const QString folder = MessageFiles::downloadFolder();
    if (folder.isEmpty())
        co_return;
    const QString journal = partjournal::file();
    // The worker gets both paths by value and touches no member; the journal is rewritten after
    // the await, from what the sweep kept.
    QFuture<partjournal::Swept> work =
        QtConcurrent::run(backgroundPool(), [journal, folder] { return partjournal::sweep(journal, folder); });
    const partjournal::Swept swept = co_await work;
    partjournal::rewrite(swept.kept);
    if (swept.removed > 0)
        qInfo().noquote() << "[download] 清除未完成的下载:" << swept.removed;
}

FileDownloads::State FileDownloads::state(const QString &msgId) const
{
    State s;
    if (const auto it = m_running.constFind(msgId); it != m_running.cend()) {
        s.running = true;
        s.progress = it->progress;
        s.unsized = it->unsized;
    }
    if (const auto it = m_failed.constFind(msgId); !s.running && it != m_failed.cend()) {
        s.failed = true;
        s.failure = *it;
    }
    return s;
}

bool FileDownloads::cancel(const QString &msgId)
{
    const auto it = m_running.constFind(msgId);
    if (it == m_running.cend())
        return false;
    // The entry stays until run() removes it, so true means that a stop was asked for, not that
    // the download has ended.
    it->cancel.cancel();
    return true;
}

bool FileDownloads::cancelIn(qint64 convId, const QString &msgId)
{
    const auto it = m_running.constFind(msgId);
    return it != m_running.cend() && it->convId == convId && cancel(msgId);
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
    // Transfers that end as Cancelled put nothing back here.
    m_failed.clear();
}
