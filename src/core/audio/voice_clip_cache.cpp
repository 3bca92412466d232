/*
 * Resolves a voice clip's source to a file that can be played, leaving http addresses to the disk
 * cache and answering "" for what it does not accept.
 */
#include "core/audio/voice_clip_cache.h"

#include "core/media/disk_file_cache.h"
#include "core/media/plain_http.h"

#include <QFileInfo>

VoiceClipCache &VoiceClipCache::instance()
{
    // Never deleted, so no destructor runs at exit.
    static VoiceClipCache *s_instance = new VoiceClipCache;
    return *s_instance;
}

VoiceClipCache::VoiceClipCache()
    : m_disk(new DiskFileCache({QStringLiteral("voice_clip_cache"), kStalePeriodMs, kMaxFiles, 120000, kMaxBytes,
                                plainhttp::kMaxVoiceBytes},
                               this))
{
}

QCoro::Task<QString> VoiceClipCache::localFile(QString source, SourceTrust trust)
{
    const QString s = source.trimmed();
    if (s.isEmpty())
        co_return QString();
    if (!plainhttp::isHttpUrl(s)) {
        if (trust == SourceTrust::Own && !s.contains(QLatin1String("://")) && QFileInfo(s).isFile())
            co_return s;
        co_return QString();
    }
    const QString path = co_await m_disk->getSingleFile(s);
    // The disk is checked after the wait, so a path without a file becomes "".
    co_return QFileInfo::exists(path) ? path : QString();
}
