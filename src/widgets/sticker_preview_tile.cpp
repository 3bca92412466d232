/*
 * Drives one sticker cell from file lookup to faded-in picture. lookUp runs a coroutine that fills
 * m_file; a subclass's paint then calls requestPicture, which notes its source in m_requested, and
 * the decoder's ready signal for that source causes the next paint. The first picture obtained
 * starts the fade through loaded, which clears m_loading.
 */
#include "widgets/sticker_preview_tile.h"

#include "core/media/image_decoder.h"
#include "core/sticker/global_sticker_cache.h"
#include "widgets/emoji_panel_kit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

StickerPreviewTile::StickerPreviewTile(const StickerItem &sticker, QWidget *parent) : QWidget(parent), m_sticker(sticker)
{
    setCursor(Qt::PointingHandCursor);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(FadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_placeholder = v.toReal();
        update();
    });
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, this, [this](const QString &source) {
        if (m_active && !m_requested.isEmpty() && source == m_requested)
            update();
    });
    lookUp();
}

void StickerPreviewTile::setSticker(const StickerItem &sticker)
{
    // The same address keeps the file, the picture and any running fade; only the other sticker
    // data is replaced.
    if (sticker.url == m_sticker.url) {
        m_sticker = sticker;
        return;
    }
    m_sticker = sticker;
    m_file.clear();
    m_requested.clear();
    m_loading = true;
    m_placeholder = 1.0;
    m_fade->stop();
    lookUp();
    update();
}

void StickerPreviewTile::lookUp()
{
    // Numbers this lookup so that a late answer is dropped: if setSticker starts lookup 2 while 1
    // is waiting, 1 finds m_generation at 2 and leaves m_file alone.
    const int generation = ++m_generation;
    QPointer<StickerPreviewTile> self(this);
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, whereas captures would die with the lambda when lookUp returns.
    auto run = [](QPointer<StickerPreviewTile> self, int generation, QString url) -> QCoro::Task<void> {
        QString file;
        try {
            auto fetch = GlobalStickerCache::instance().getLocalFile(url, SourceTrust::Own);
            file = co_await std::move(fetch);
        } catch (const std::exception &) {
        }
        if (!self || self->m_generation != generation)
            co_return;
        self->m_file = file;
        self->update();
    };
    run(self, generation, m_sticker.url);
}

void StickerPreviewTile::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!active)
        m_requested.clear();
    update();
}

void StickerPreviewTile::loaded()
{
    if (!m_loading)
        return;
    m_loading = false;
    m_fade->start();
}

QImage StickerPreviewTile::requestPicture(QSize inner)
{
    // The cached file once the lookup gave one, else the address itself.
    m_requested = m_file.isEmpty() ? m_sticker.url : m_file;
    const QImage img = ImageDecoder::instance().request(m_requested, emojipanel::tileDecodeSize(inner, devicePixelRatioF()),
                                                        ImageFit::Fit, SourceTrust::Own);
    // This runs inside a paint, so the fade starts from the event loop. Several paints may queue
    // it; m_loading lets only the first start it.
    if (!img.isNull() && m_loading)
        QTimer::singleShot(0, this, [self = QPointer<StickerPreviewTile>(this)] {
            if (self)
                self->loaded();
        });
    return img;
}

void StickerPreviewTile::drawFitted(QPainter &p, const QImage &img, const QRect &box)
{
    // Works in logical pixels: a 200x100 image of ratio 2 counts as 100x50, and in an 80x80 box
    // becomes 80x40, 20 px down.
    QSizeF s = QSizeF(img.size()) / img.devicePixelRatio();
    s.scale(QSizeF(box.size()), Qt::KeepAspectRatio);
    const QRectF target(box.x() + (box.width() - s.width()) / 2, box.y() + (box.height() - s.height()) / 2, s.width(),
                        s.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, img);
}

void StickerPreviewTile::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit tapped(m_sticker);
}
