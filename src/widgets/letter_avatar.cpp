/*
 * Draws a round avatar: the picture behind a web address when there is one, otherwise a letter on
 * a colour derived from the name. refresh looks in the pixmap cache, then among the decoder's
 * cached images, and last starts loadPicture, which fetches and decodes without blocking and
 * reports through pictureChanged. A new address or size runs refresh again; a new name leaves the
 * picture alone. paint does the drawing for both the widget and paintDisc.
 */
#include "widgets/letter_avatar.h"

#include "core/media/image_decoder.h"
#include "utils/pinyin.h"
#include "widgets/avatar_image_source.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>
#include <QPointer>
#include <array>

namespace {

// Held but not owned: set replaces the pointer and deletes nothing. While it is null, an avatar
// found in neither cache shows its letter.
AvatarImageSource *g_source = nullptr;

constexpr std::array<unsigned, 9> kPalette{0xFF5BC0FF, 0xFF2F80ED, 0xFF56CCF2, 0xFF6A85E5, 0xFF8A74F9,
                                           0xFF4DB6AC, 0xFF81C784, 0xFFFFB74D, 0xFFFF8A65};

// The size is part of the key because a picture is decoded for one pixel size. The address goes in
// last, so a %1 inside it is not taken for a place marker.
QString cacheKey(const QString &url, int px) { return QStringLiteral("avatar:%1:%2").arg(px).arg(url); }

} // namespace

AvatarImageSource *AvatarImageSource::instance() { return g_source; }
void AvatarImageSource::set(AvatarImageSource *source) { g_source = source; }

int LetterAvatar::paletteIndex(const QString &name)
{
    // A bounded prefix: every real name keeps its colour, and one of a megabyte (from a peer)
    // costs each paint no more than a normal name.
    constexpr qsizetype kHashedUnits = 64;
    // "AB" gives 65, then 65 * 31 + 66 = 2081, and 2081 % 9 = 2. An empty name gives 0. Reordering
    // or resizing the palette would change the colours people already have.
    quint32 h = 0;
    for (QChar c : QStringView(name).left(kHashedUnits))
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return int(h % kPalette.size());
}

QColor LetterAvatar::colorFor(const QString &name) { return QColor::fromRgba(kPalette[size_t(paletteIndex(name))]); }

LetterAvatar::LetterAvatar(const QString &name, int size, const QString &avatar, QWidget *parent)
    : QWidget(parent), m_size(qMax(1, size)), m_avatarUrl(avatar)
{
    setObjectName(QStringLiteral("LetterAvatar"));
    setFixedSize(m_size, m_size);
    setName(name);
    maybePreload();
    refresh();
}

void LetterAvatar::setName(const QString &name)
{
    m_name = name;
    m_letter = pinyin::avatarLetter(name);
    setAccessibleName(name);
    update();
}

void LetterAvatar::setAvatarSize(int size)
{
    size = qMax(1, size);
    if (size == m_size)
        return;
    m_size = size;
    setFixedSize(size, size);
    // The picture held was made for the old pixel size, so one is looked up or loaded for the new
    // size.
    refresh();
}

void LetterAvatar::setAvatar(const QString &avatar)
{
    if (avatar == m_avatarUrl)
        return;
    m_avatarUrl = avatar;
    maybePreload();
    refresh();
}

void LetterAvatar::maybePreload()
{
    AvatarImageSource *src = AvatarImageSource::instance();
    if (src && isWebAddress(m_avatarUrl) && src->needPreload(m_avatarUrl))
        src->preload(m_avatarUrl);
}

void LetterAvatar::refresh()
{
    m_picture = QPixmap();
    m_loading = false;
    if (isWebAddress(m_avatarUrl)) {
        // Device pixels, rounded up: size 41 at a ratio of 1.5 asks for 62.
        const int px = qCeil(m_size * devicePixelRatioF());
        m_picture = cachedPicture(m_avatarUrl, px);
        if (m_picture.isNull()) {
            const QImage decoded = ImageDecoder::instance().cached(m_avatarUrl, QSize(px, px), ImageFit::Crop);
            if (!decoded.isNull())
                m_picture = keepPicture(m_avatarUrl, px, decoded);
        }
        if (m_picture.isNull() && AvatarImageSource::instance()) {
            // Set before the call: the coroutine runs at once up to its first suspension, and if
            // it finished there, setting the flag afterwards would leave the avatar loading for
            // good.
            m_loading = true;
            loadPicture(m_avatarUrl, px);
        }
    }
    update();
    emit pictureChanged();
}

QCoro::Task<void> LetterAvatar::loadPicture(QString url, int px)
{
    // The widget can be deleted or given another address while a co_await is suspended, so both
    // are checked after each one, self first, before the result is used.
    QPointer<LetterAvatar> self(this);
    auto task = AvatarImageSource::instance()->bytes(url);
    const QByteArray data = co_await std::move(task);
    if (!self || url != m_avatarUrl)
        co_return;
    // Decoded on a worker at the drawn size: a peer's 5600-pixel avatar never reaches this thread whole.
    auto decode = ImageDecoder::instance().decodeBytes(url, data, QSize(px, px), ImageFit::Crop);
    const QImage img = co_await std::move(decode);
    if (!self || url != m_avatarUrl)
        co_return;
    // A failed decode ends the loading state too, and the null picture lets the letter show.
    m_loading = false;
    m_picture = img.isNull() ? QPixmap() : keepPicture(url, px, img);
    update();
    emit pictureChanged();
}

QPixmap LetterAvatar::cachedPicture(const QString &url, int px)
{
    QPixmap pm;
    QPixmapCache::find(cacheKey(url, px), &pm);
    return pm;
}

QPixmap LetterAvatar::keepPicture(const QString &url, int px, const QImage &img)
{
    const QPixmap pm = QPixmap::fromImage(img);
    QPixmapCache::insert(cacheKey(url, px), pm);
    return pm;
}

void LetterAvatar::paint(QPainter &p, const QRectF &r, const QString &name, const QPixmap &picture, const QFont &base)
{
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(r);
    if (!picture.isNull()) {
        // Intersecting keeps a clip the caller has set on the painter; the restore below then
        // drops the circle again.
        p.setClipPath(circle, Qt::IntersectClip);
        p.drawPixmap(r, picture, QRectF(picture.rect()));
        p.restore();
        return;
    }
    p.fillPath(circle, colorFor(name));
    QFont f = base;
    f.setPixelSize(qMax(1, int(r.height() / 2)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, pinyin::avatarLetter(name));
    p.restore();
}

void LetterAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF r(0, 0, m_size, m_size);
    if (m_loading && m_picture.isNull()) {
        QPainterPath circle;
        circle.addEllipse(r);
        p.fillPath(circle, QColor(0, 0, 0, 13));
        const qreal d = 0.38 * m_size;
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2.2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and runs
        // clockwise through 270 degrees. At size 40 its box is 15.2 wide and 12.4 in from the
        // edges.
        p.drawArc(QRectF((m_size - d) / 2, (m_size - d) / 2, d, d), 90 * 16, -270 * 16);
        return;
    }
    paint(p, r, m_name, m_picture, font());
}

void LetterAvatar::paintDisc(QPainter &p, const QRectF &r, const QString &name)
{
    // A null picture sends paint down its letter branch, with the painter's own font as the base.
    paint(p, r, name, QPixmap(), p.font());
}
