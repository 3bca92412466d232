#pragma once
// Sticker files on disk: 30 days, at most 1200 files and 256 MiB.
#include "core/media/source_trust.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class DiskFileCache;

class GlobalStickerCache : public QObject
{
    Q_OBJECT
public:
    static GlobalStickerCache &instance();

    static constexpr qint64 kStalePeriodMs = 2592000LL * 1000;
    static constexpr int kMaxFiles = 1200;
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    // The local file of a sticker: empty `source` → ""; a local path (own content only) →
    // that path, unchecked; an http(s) address → the cached file, downloaded first when
    // missing or stale. "" on any failure.
    QCoro::Task<QString> getLocalFile(QString source, SourceTrust trust = SourceTrust::Peer);

    DiskFileCache &disk() { return *m_disk; }

private:
    GlobalStickerCache();
    DiskFileCache *m_disk;
};
