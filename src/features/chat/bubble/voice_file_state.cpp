/*
 * Keeps measured clip lengths for voice bubbles and passes on the state of file downloads.
 * loadLength() starts measure(), which fetches the clip, probes its duration, stores whole seconds
 * and emits rowsChanged(); from then on cachedLength() has a value. Downloads keep no state here:
 * FileDownloads runs them, and its two signals are forwarded as changed() and rowsChanged().
 */
#include "features/chat/bubble/voice_file_state.h"

#include "core/audio/audio_manager.h"
#include "core/audio/voice_clip_cache.h"
#include "core/media/file_downloads.h"
#include "core/sender/media_senders.h"

#include <QDebug>

namespace mobile {

VoiceFileState &VoiceFileState::instance()
{
    static VoiceFileState *s = new VoiceFileState;
    return *s;
}

VoiceFileState::VoiceFileState()
{
    connect(&FileDownloads::instance(), &FileDownloads::progressed, this, &VoiceFileState::changed);
    connect(&FileDownloads::instance(), &FileDownloads::runningChanged, this, &VoiceFileState::rowsChanged);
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
    // A zero duration counts as a failure, and like an empty path it leaves the address in
    // m_measuring, so it is not tried again.
    if (!ms || *ms <= 0)
        co_return;
    m_lengths.insert(url, VoiceSender::durationSeconds(ms));
    m_measuring.remove(url);
    // Emitted last, so rows laid out in response already find the length.
    emit rowsChanged();
}

VoiceFileState::Download VoiceFileState::download(const QString &msgId) const
{
    // A running download at 0.4 reports 0.4, one of unknown size 1.0, and one that is not running
    // 0.
    const FileDownloads::State d = FileDownloads::instance().state(msgId);
    // Without a length the bar stands full while it runs.
    return Download{d.running, d.failed, d.running ? (d.unsized ? 1.0 : d.progress) : 0.0, d.failure};
}

QCoro::Task<bool> VoiceFileState::downloadFile(MessageModel m, QString url, QString name, qint64 announced)
{
    auto transfer = FileDownloads::instance().run({m.msgId, m.convId, url, name, announced});
    const plainhttp::DownloadResult result = co_await std::move(transfer);
    co_return result.ok();
}

void VoiceFileState::cancel(const QString &msgId) { FileDownloads::instance().cancel(msgId); }

} // namespace mobile
