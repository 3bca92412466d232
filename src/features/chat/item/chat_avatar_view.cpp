/*
 * Shows one picture in a centred square on a black page and zooms it with the wheel. The
 * constructor builds the bar, the area and the image view before it calls load(), because that
 * coroutine starts at once and may reach m_image before it first waits. Resizing moves the square
 * independently of the loading.
 */
#include "features/chat/item/chat_avatar_view.h"

#include "core/media/image_decoder.h"
#include "widgets/avatar_image_source.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/viewer/image_pager.h"

#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace mobile {

namespace {

// Decoded square side: room for the zoom without holding a huge original.
constexpr int kDecodePx = 1080;

} // namespace

ChatAvatarView::ChatAvatarView(QString avatarUrl, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatAvatarView"));
    m_bar = new MobileAppBar(QStringLiteral("头像"));
    QVBoxLayout *col = mobilepage::column(this, Qt::black, m_bar);
    m_area = new QWidget(this);
    col->addWidget(m_area, 1);
    m_image = new ZoomImageView(ZoomImageView::Anchor::Center, m_area);
    m_image->setMaxCoverFactor(MaxZoom);
    m_image->setMinFitFactor(MinZoom);
    m_image->setDoubleClickZoom(false);
    connect(m_image, &ZoomImageView::wheelTurned, this, [this](int deltaY, Qt::KeyboardModifiers) {
        const std::optional<qreal> now = m_image->scale();
        // One notch (120) multiplies the scale by 1.1 and one back divides by it, so they cancel
        // out; 240 gives 1.21. Without a current scale the wheel does nothing.
        if (now)
            m_image->setScale(*now * std::pow(1.1, deltaY / 120.0));
    });
    m_image->setLoading(32);
    load(std::move(avatarUrl));
}

void ChatAvatarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSquare();
}

void ChatAvatarView::placeSquare()
{
    const int side = std::min(m_area->width(), m_area->height());
    if (side <= 0)
        return;
    // An area of 400 by 700 gives a side of 400 at (0, 150). The mask below uses the view's own
    // coordinates and must be rebuilt for each new side.
    m_image->setGeometry((m_area->width() - side) / 2, (m_area->height() - side) / 2, side, side);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, side, side), Corner, Corner);
    m_image->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

QCoro::Task<void> ChatAvatarView::load(QString url)
{
    // The page can be deleted while the coroutine waits, so self is tested after each wait, before
    // m_image is touched.
    QPointer<ChatAvatarView> self(this);
    AvatarImageSource *source = AvatarImageSource::instance();
    QByteArray data;
    // Any other address leaves data empty, which skips the decoding and ends in the failed mark.
    if (source && LetterAvatar::isWebAddress(url)) {
        auto fetch = source->bytes(url);
        data = co_await std::move(fetch);
    }
    if (!self)
        co_return;
    QImage picture;
    if (!data.isEmpty()) {
        auto decode = ImageDecoder::instance().decodeBytes(url, data, QSize(kDecodePx, kDecodePx), ImageFit::Crop);
        picture = co_await std::move(decode);
    }
    if (!self)
        co_return;
    if (picture.isNull())
        m_image->setFailed();
    else
        m_image->setImage(picture);
}

} // namespace mobile
