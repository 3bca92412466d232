/*
 * Shows one sticker pack as a sheet of thumbnails and sends the one that is tapped. The static
 * show builds the sheet, binds the chat's parameters into onPick and opens it in a BottomSheet,
 * limited to a share of the navigator's height. A tap travels from StickerThumb through pick to
 * onPick, and the sheet closes when that task has finished. The thumbnails are placed by hand from
 * the sheet's width on each resize.
 */
#include "features/chat/emoji/mobile_sticker_library_sheet.h"

#include "core/media/image_decoder.h"
#include "core/sender/media_senders.h"
#include "core/sticker/sticker_config_mock.h"
#include "features/chat/chat_icons.h"
#include "widgets/bottom_sheet.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <cmath>

namespace mobile {

namespace {
constexpr int kHeader = 22 + 44; // handle area, then the name row
}

StickerThumb::StickerThumb(const StickerItem &sticker, QWidget *parent) : QWidget(parent), m_sticker(sticker)
{
    setObjectName(QStringLiteral("StickerThumb"));
    setCursor(Qt::PointingHandCursor);
    // The decoder is shared and reports each finished source, so a thumbnail reacts to its own url
    // only. The repaint requests the picture again and then finds it.
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, this, [this](const QString &source) {
        if (source == m_sticker.url)
            update();
    });
}

void StickerThumb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(clip, Qt::white);
    p.setClipPath(clip);
    // The prefix also matches https. Other urls are not requested and keep the icon.
    const bool http = m_sticker.url.startsWith(QLatin1String("http"));
    QImage img;
    if (http) {
        // The cell's side in device pixels: 80 px wide at a ratio of 2 asks for 160. The clamp
        // keeps odd widths, such as 0 before layout, within 16 to 1024.
        const int side = std::clamp(int(std::lround(width() * devicePixelRatioF())), 16, 1024);
        img = ImageDecoder::instance().request(m_sticker.url, QSize(side, side), ImageFit::Fit, SourceTrust::Peer);
    }
    if (img.isNull()) {
        p.drawPixmap(QRect(width() / 2 - 10, height() / 2 - 10, 20, 20),
                     lineIcon(LineIcon::Image, 20, QColor(0xBB, 0xBB, 0xBB)));
        return;
    }
    // Scaled to fit and centred: a 200 x 100 picture in an 80 x 80 cell becomes 80 x 40, drawn
    // from y = 20.
    QSizeF s = QSizeF(img.size());
    s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), img);
}

void StickerThumb::mouseReleaseEvent(QMouseEvent *e)
{
    // The widget that took the press also gets the release, so sliding off before letting go
    // cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit tapped(m_sticker);
}

MobileStickerLibrarySheet::MobileStickerLibrarySheet(const StickerPack &pack, QList<StickerItem> stickers,
                                                     QWidget *parent)
    : QWidget(parent), m_pack(pack)
{
    setObjectName(QStringLiteral("MobileStickerLibrarySheet"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("stickerSheetClose"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIcon(lineIcon(LineIcon::Close, 22, QColor(0x55, 0x55, 0x55)));
    m_close->setIconSize(QSize(22, 22));
    m_close->setFixedSize(40, 40);
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    connect(m_close, &QToolButton::clicked, this, [this] { ModalOverlay::closeWith(this); });

    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setStyleSheet(QStringLiteral("QScrollArea{background:white;border:none;}"));
    m_gridHost = new QWidget;
    m_gridHost->setObjectName(QStringLiteral("stickerSheetGrid"));
    m_gridHost->setAttribute(Qt::WA_StyledBackground);
    m_gridHost->setStyleSheet(QStringLiteral("#stickerSheetGrid{background:white;}"));
    m_area->setWidget(m_gridHost);
    for (const StickerItem &s : stickers) {
        auto *t = new StickerThumb(s, m_gridHost);
        connect(t, &StickerThumb::tapped, this, [this](const StickerItem &item) { pick(item); });
        m_thumbs.append(t);
    }
    // Content height for the sheet: all rows, up to the share of the window.
    const int cell = (390 - 2 * 16 - (Columns - 1) * Gap) / Columns;
    // Rounds up: one sticker more than a full row gives 2 rows. An empty pack still reserves one
    // row below.
    const int rows = int((m_thumbs.size() + Columns - 1) / Columns);
    setMinimumHeight(kHeader + 1 + 16 + std::max(1, rows) * (cell + Gap));
}

// Takes the sticker by value so that it lives in the coroutine across the wait. m_sending drops
// further taps until the first send has finished.
QCoro::Task<void> MobileStickerLibrarySheet::pick(StickerItem sticker)
{
    if (m_sending || !onPick)
        co_return;
    m_sending = true;
    QPointer<MobileStickerLibrarySheet> self(this);
    co_await onPick(std::move(sticker));
    // The sheet may have been closed and deleted during the wait; no member may be touched before
    // this check.
    if (self) {
        m_sending = false;
        ModalOverlay::closeWith(self);
    }
}

void MobileStickerLibrarySheet::layoutThumbs()
{
    const int w = width(); // the area spans the sheet and shows no bar
    // At least 1, so that a very narrow sheet does not yield negative sizes.
    const int cell = std::max(1, (w - 2 * 16 - (Columns - 1) * Gap) / Columns);
    for (int i = 0; i < m_thumbs.size(); ++i)
        m_thumbs.at(i)->setGeometry(16 + (i % Columns) * (cell + Gap), 12 + (i / Columns) * (cell + Gap), cell, cell);
    const int rows = int((m_thumbs.size() + Columns - 1) / Columns);
    // The area does not resize its content, so the host gets its full size here, and that sets how
    // far it scrolls.
    m_gridHost->resize(w, 12 + rows * (cell + Gap) + 4);
}

void MobileStickerLibrarySheet::resizeEvent(QResizeEvent *)
{
    // 2 px down centres the 40 px button in the 44 px name row.
    m_close->move(width() - 8 - m_close->width(), 22 + 2);
    m_area->setGeometry(0, kHeader + 1, width(), std::max(0, height() - kHeader - 1));
    layoutThumbs();
}

void MobileStickerLibrarySheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD0, 0xD0, 0xD0));
    p.drawRoundedRect(QRectF((width() - 44) / 2.0, 10, 44, 5), 2.5, 2.5);
    p.setPen(QColor::fromRgba(Theme::kTextPrimary));
    const QFont f = pixelFont(16, QFont::DemiBold);
    p.setFont(f);
    // The 56 px kept free on the right are the button's 40 px with 8 px on either side.
    const QRect name(16, 22, width() - 16 - 56, 44);
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, showntext::elided(QFontMetrics(f), m_pack.name, Qt::ElideRight, name.width()));
    p.fillRect(QRect(0, kHeader, width(), 1), QColor(0xEE, 0xEE, 0xEE));
}

QCoro::Task<void> MobileStickerLibrarySheet::show(QWidget *context, qint64 burnSeconds, qint64 convId, bool isGroup,
                                                  StickerPack pack, qint64 targetId)
{
    QPointer<QWidget> ctx(context);
    auto *sheet = new MobileStickerLibrarySheet(pack, StickerConfigMock::stickersByPack(pack.id));
    sheet->onPick = [burnSeconds, convId, isGroup, targetId](StickerItem s) {
        return StickerSender::sendSticker(burnSeconds, convId, isGroup, std::move(s), targetId);
    };
    // The sheet has no parent yet, so leaving here must delete it.
    if (!ctx || !AppNavigator::isOpen(ctx)) {
        delete sheet;
        co_return;
    }
    BottomSheet::Options opts;
    opts.radius = 18;
    AppNavigator *nav = AppNavigator::of(ctx);
    const int cap = nav ? int(nav->height() * MaxHeightShare) : 500;
    // Too tall for the cap: the minimum height has to go, or it would hold the sheet above the
    // share set here. The rows that no longer fit are reached by scrolling.
    if (sheet->minimumHeight() > cap) {
        sheet->setMinimumHeight(0);
        opts.heightFactor = MaxHeightShare;
    }
    co_await BottomSheet::show(ctx, sheet, opts);
}

} // namespace mobile
