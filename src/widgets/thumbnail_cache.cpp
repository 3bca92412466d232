/*
 * Serves square thumbnails from QPixmapCache and loads the absent ones. picture answers at once
 * from memory, or starts load, which fetches the file, decodes it on a worker and stores the
 * result before emitting changed, so a repaint on that signal can find it. The cache may drop an
 * entry later; the next picture call then loads it again.
 */
#include "widgets/thumbnail_cache.h"

#include "core/media/global_image_cache.h"

#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString keyFor(const QString &url, int px) { return QStringLiteral("thumb:%1:%2").arg(px).arg(url); }

// The centred square of the file's image at px pixels; null when it is not a readable image
// of a sane size. Runs on a worker thread.
QImage decodeSquare(const QString &file, int px)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > ThumbnailCache::MaxSourceSide || size.height() > ThumbnailCache::MaxSourceSide)
        return {};
    // Scale to cover the square; decoders that can (JPEG) never build the full picture.
    const QSize cover = size.scaled(px, px, Qt::KeepAspectRatioByExpanding);
    if (cover.width() < size.width())
        reader.setScaledSize(cover);
    QImage img = reader.read();
    if (img.isNull())
        return {};
    if (img.width() != cover.width() || img.height() != cover.height())
        img = img.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // For a 4000x3000 source at px 100 the cover is 133x100, so the cut starts at x = 16.
    return img.copy((img.width() - px) / 2, (img.height() - px) / 2, px, px);
}

} // namespace

ThumbnailCache &ThumbnailCache::instance()
{
    static ThumbnailCache *cache = new ThumbnailCache;
    return *cache;
}

QPixmap ThumbnailCache::picture(const QString &url, int px, State *state)
{
    const QString key = keyFor(url, px);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) {
        if (state)
            *state = State::Ready;
        return pm;
    }
    // Failure is kept by address, so it holds for every size not already in memory.
    if (m_failed.contains(url) || px <= 0) {
        if (state)
            *state = State::Failed;
        return {};
    }
    if (state)
        *state = State::Loading;
    if (!m_pending.contains(key)) {
        // Entered before load, which runs at once up to its first wait; repaints meanwhile find
        // the key and start no second load.
        m_pending.insert(key);
        load(url, px);
    }
    return {};
}

// url is taken by value because the coroutine can outlive the caller's reference.
QCoro::Task<void> ThumbnailCache::load(QString url, int px)
{
    auto fetch = GlobalImageCache::instance().localFile(url);
    const QString file = co_await std::move(fetch);
    QImage img;
    if (!file.isEmpty()) {
        QFuture<QImage> work = QtConcurrent::run([file, px] { return decodeSquare(file, px); });
        img = co_await std::move(work);
    }
    m_pending.remove(keyFor(url, px));
    // The worker returned a QImage; the QPixmap is made here because pixmaps belong to the GUI
    // thread.
    if (img.isNull())
        m_failed.insert(url);
    else
        QPixmapCache::insert(keyFor(url, px), QPixmap::fromImage(img));
    emit changed(url);
}
