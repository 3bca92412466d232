#pragma once
// Voice clips of messages on disk, fetched once and played from there: 30 days, at most
// 300 files and 128 MiB, one clip at most the voice cap of plain_http. Files are named by a hash of the address and written only from a successful
// reply, whole (never an error page under the clip's name).
#include "core/media/source_trust.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class DiskFileCache;

class VoiceClipCache : public QObject
{
    Q_OBJECT
public:
    static VoiceClipCache &instance();

    static constexpr qint64 kStalePeriodMs = 2592000LL * 1000;
    static constexpr int kMaxFiles = 300;
    static constexpr qint64 kMaxBytes = 128LL * 1024 * 1024;

    // The local file of a clip: an http(s) address → the cached file, downloaded first
    // when missing; a local path → itself, for the user's own clips only. "" otherwise
    // and on any failure.
    QCoro::Task<QString> localFile(QString source, SourceTrust trust);

    DiskFileCache &disk() { return *m_disk; }

private:
    VoiceClipCache();
    DiskFileCache *m_disk;
};
