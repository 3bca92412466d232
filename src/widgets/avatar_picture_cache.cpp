/*
 * Serves avatar pixmaps to paint code that cannot wait: picture() answers from QPixmapCache, or
 * returns null and starts load(), whose loaded signal tells the rows to ask again. Two sets steer
 * repeated requests: m_pending holds the address, size and shape being fetched, m_failed the
 * addresses that gave no image. paint() fills the gap with a letter disc, while paintRounded()
 * leaves it to its caller.
 */
#include "widgets/avatar_picture_cache.h"

#include "core/media/image_decoder.h"
#include "widgets/avatar_image_source.h"
#include "widgets/letter_avatar.h"

#include <QPainter>
#include <QPixmapCache>
#include <QtMath>

namespace {

QString pictureKey(const QString &url, int px, ImageFit fit)
{
    return QStringLiteral("avatar-%1:%2:%3").arg(fit == ImageFit::Circle ? "round" : "square").arg(px).arg(url);
}

} // namespace

AvatarPictureCache &AvatarPictureCache::instance()
{
    static AvatarPictureCache cache;
    return cache;
}

QPixmap AvatarPictureCache::picture(const QString &url, int px, ImageFit fit)
{
    if (!LetterAvatar::isWebAddress(url) || px <= 0)
        return {};
    const QString key = pictureKey(url, px, fit);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // Without a source the address is not marked as failed, so a later call can still load it.
    // Pending entries are per size and shape but failures per address, so one failed size also
    // stops the sizes not cached yet.
    if (!AvatarImageSource::instance() || m_failed.contains(url) || m_pending.contains(key))
        return {};
    m_pending.insert(key);
    // The returned task is dropped and the coroutine runs on by itself; it holds its own copy of
    // the address for that.
    load(url, px, fit);
    return {};
}

QCoro::Task<void> AvatarPictureCache::load(QString url, int px, ImageFit fit)
{
    AvatarImageSource *source = AvatarImageSource::instance();
    if (source->needPreload(url))
        source->preload(url);
    auto task = source->bytes(url);
    const QByteArray data = co_await std::move(task);
    // Scaled and cut round on a worker, so a scrolled frame only blits.
    auto decode = ImageDecoder::instance().decodeBytes(url, data, QSize(px, px), fit);
    const QImage round = co_await std::move(decode);
    const QString key = pictureKey(url, px, fit);
    // Released on success and failure alike, so a pixmap that QPixmapCache evicts later can be
    // loaded again.
    m_pending.remove(key);
    if (round.isNull()) {
        m_failed.insert(url);
        co_return;
    }
    QPixmapCache::insert(key, QPixmap::fromImage(round));
    emit loaded(url);
}

void AvatarPictureCache::paint(QPainter &p, const QRect &rect, const QString &name, const QString &url)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Device pixels, rounded up: 45 wide at a ratio of 1.25 is 56.25, so 57 are asked for.
    const QPixmap pm = picture(url, qCeil(rect.width() * dpr));
    if (!pm.isNull()) {
        p.drawPixmap(rect, pm);
        return;
    }
    LetterAvatar::paintDisc(p, QRectF(rect), name);
}

bool AvatarPictureCache::paintRounded(QPainter &p, const QRect &rect, qreal radius, const QString &url)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = picture(url, qCeil(rect.width() * dpr), ImageFit::Crop);
    if (pm.isNull())
        return false;
    // The picture as the brush of an anti-aliased rounded box (a clip path would be jagged).
    QBrush brush(pm);
    // Fits the texture to the box: a 60 pixel pixmap in a box 40 wide is scaled by 2/3, then moved
    // to the box's corner. Untransformed, the brush would tile from the painter's origin.
    brush.setTransform(QTransform::fromTranslate(rect.x(), rect.y()).scale(rect.width() / qreal(pm.width()),
                                                                           rect.height() / qreal(pm.height())));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(QRectF(rect), radius, radius);
    p.restore();
    return true;
}
