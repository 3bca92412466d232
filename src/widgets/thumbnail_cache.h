#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPixmap>
#include <QSet>

// Square thumbnails of network images for painted rows (notice cards and the like): each
// address is fetched through the disk image cache, decoded off the UI thread at the size it
// is drawn (never past a pixel cap), cut to its centred square once, then drawn from memory.
class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    enum class State { Loading, Ready, Failed };

    static ThumbnailCache &instance();

    // The thumbnail of `url` at `px` device pixels; null while it loads (a load starts) or
    // when it failed, which `state` tells.
    QPixmap picture(const QString &url, int px, State *state = nullptr);

    // Larger images are refused rather than decoded.
    static constexpr int MaxSourceSide = 16384;

signals:
    // A thumbnail of `url` arrived or failed: rows showing it repaint.
    void changed(const QString &url);

private:
    ThumbnailCache() = default;
    QCoro::Task<void> load(QString url, int px);

    QSet<QString> m_pending; // keys
    QSet<QString> m_failed;  // urls
};
