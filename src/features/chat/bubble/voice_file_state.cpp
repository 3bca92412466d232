#include "features/chat/bubble/voice_file_state.h"

#include "core/audio/audio_manager.h"
#include "core/audio/voice_clip_cache.h"
#include "core/media/file_downloads.h"
#include "core/media/message_files.h"
#include "core/sender/media_senders.h"
#include "core/store/chat_store.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace mobile {

VoiceFileState &VoiceFileState::instance()
{
    static VoiceFileState *s = new VoiceFileState;
    return *s;
}

std::optional<qint64> VoiceFileState::cachedLength(const QString &url) const
{
    const auto it = m_lengths.constFind(url);
    return it == m_lengths.cend() ? std::nullopt : std::optional<qint64>(*it);
}

void VoiceFileState::loadLength(const QString &url, SourceTrust trust)
{
    if (url.isEmpty() || m_lengths.contains(url) || m_measuring.contains(url))
        return;
    m_measuring.insert(url);
    measure(url, trust);
}

QCoro::Task<void> VoiceFileState::measure(QString url, SourceTrust trust)
{
    auto fetch = VoiceClipCache::instance().localFile(url, trust);
    const QString path = co_await std::move(fetch);
    if (path.isEmpty())
        co_return; // stays in m_measuring: not fetched again by every layout
    auto probe = AudioManager::getFileDuration(path);
    const std::optional<qint64> ms = co_await std::move(probe);
    if (!ms || *ms <= 0)
        co_return;
    m_lengths.insert(url, VoiceSender::durationSeconds(ms));
    m_measuring.remove(url);
    emit rowsChanged();
}

QCoro::Task<bool> VoiceFileState::downloadFile(QWidget *context, MessageModel m, QString url, QString name,
                                               qint64 announced)
{
    FileDownloads &files = FileDownloads::instance();
    if (m_downloads.value(m.msgId).active || files.isRunning(m.msgId))
        co_return false;
    Running &r = m_downloads[m.msgId];
    r.active = true;
    r.state = Download{true, false, 0};
    emit rowsChanged();

    const QString msgId = m.msgId;
    QMetaObject::Connection stop;
    if (context)
        stop = connect(context, &QObject::destroyed, this, [msgId] { FileDownloads::instance().cancel(msgId); });
    auto progress = [this, msgId](qint64 received, qint64 total) {
        auto it = m_downloads.find(msgId);
        if (it == m_downloads.end())
            return;
        // Without a length the bar stands full while it runs.
        const double p = total > 0 ? std::clamp(double(received) / double(total), 0.0, 1.0) : 1.0;
        const bool repaint = int(p * 100) != int(it->state.progress * 100);
        it->state.progress = p;
        if (repaint)
            emit changed();
    };
    auto transfer = files.run({msgId, m.convId, url, name, announced}, progress);
    const plainhttp::DownloadResult result = co_await std::move(transfer);
    disconnect(stop);
    Running &done = m_downloads[msgId];
    done.active = false;
    const bool cancelled = result.status == plainhttp::DownloadStatus::Cancelled;
    if (!result.ok() && !cancelled)
        qDebug().noquote() << "[BubbleFile] ❌ 下载失败:" << result.error;
    done.state = Download{false, !result.ok() && !cancelled, 0};
    if (result.ok())
        ChatStore::instance().setMessageLocalPath(m.convId, msgId, result.path);
    emit rowsChanged();
    co_return result.ok();
}

void VoiceFileState::cancel(const QString &msgId)
{
    if (m_downloads.value(msgId).active)
        FileDownloads::instance().cancel(msgId);
}

void VoiceFileState::cancelAll()
{
    for (auto it = m_downloads.cbegin(); it != m_downloads.cend(); ++it)
        if (it->active)
            FileDownloads::instance().cancel(it.key());
}

} // namespace mobile
