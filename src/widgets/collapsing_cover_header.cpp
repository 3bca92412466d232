/*
 * Draws a page header that shrinks from a cover with an avatar to a white toolbar as the page
 * scrolls. setScrollOffset() turns the offset into the height and flips m_shown near the collapsed
 * end, which starts a fade of m_opacity. That value drives the cover, the avatar and, once a cover
 * is decoded, the colour and halo of icons and title. setCover() gets its picture asynchronously,
 * while the avatar is looked up in AvatarPictureCache at painting time. paintOverhang() repeats
 * the avatar inside a list row, with matching place and opacity.
 */
#include "widgets/collapsing_cover_header.h"

#include "core/media/image_decoder.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/mobile_icons.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

QToolButton *toolButton(QWidget *parent, const QString &name, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    b->setFixedSize(44, 44);
    b->setIconSize(QSize(24, 24));
    // The radius is half the button's 44, so the pressed background is a disc.
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"
                                    "QToolButton:pressed{background:rgba(127,127,127,0.18);border-radius:22px;}"));
    return b;
}

// A glyph as it reads over a picture: a soft dark halo under it, `strength` 0..1.
QPixmap shadowed(const QPixmap &glyph, double strength)
{
    if (strength <= 0 || glyph.isNull())
        return glyph;
    QPixmap dark = glyph;
    {
        // This painter ends with the inner block, before the dark copy is itself drawn.
        QPainter p(&dark);
        // SourceIn keeps the glyph's alpha and replaces its colour, which leaves a black
        // silhouette.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(dark.rect(), Qt::black);
    }
    QPixmap out(glyph.size());
    // The size above is in device pixels; with the ratio set, the offsets below are logical pixels
    // and the halo is equally wide on dense screens.
    out.setDevicePixelRatio(glyph.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.22 * strength);
    // Where all seven stamps overlap at full strength, 1 - 0.78^7 or about 82 % black builds up,
    // and the edges stay fainter. More of the offsets point down than up, so the halo leans
    // downwards.
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1), QPointF(0, 1.5), QPointF(1, 1),
                            QPointF(-1, 1)})
        p.drawPixmap(d, dark);
    p.setOpacity(1);
    p.drawPixmap(0, 0, glyph);
    return out;
}

} // namespace

CollapsingCoverHeader::CollapsingCoverHeader(QWidget *parent)
    : QWidget(parent), m_back(toolButton(this, QStringLiteral("appBarLeading"), QStringLiteral("返回"))),
      m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("CollapsingCoverHeader"));
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        restyle();
        update();
    });
    connect(m_back, &QToolButton::clicked, this, &CollapsingCoverHeader::backClicked);
    // The avatar is requested while painting, so the first paint may show the letter disc until
    // this signal. It repaints the header alone, not what paintOverhang() drew elsewhere.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, this, [this](const QString &url) {
        if (url == m_avatar)
            update();
    });
    resize(width(), m_height);
    restyle();
}

void CollapsingCoverHeader::setTitle(const QString &title)
{
    m_title = title;
    update();
}

void CollapsingCoverHeader::setCover(const QString &url)
{
    // Setting the same address again does not retry a cover that failed.
    if (url == m_cover)
        return;
    m_cover = url;
    // The old picture goes at once, so the grey placeholder and black icons show until the new one
    // is decoded.
    m_coverImage = QImage();
    m_coverFailed = false;
    restyle();
    update();
    if (url.isEmpty())
        return;
    const qreal dpr = qApp->devicePixelRatio();
    // At least 390 wide, as the header may not have its final width yet: 360 wide at a ratio of 2
    // asks for 780 pixels. A later resize stretches this image and requests no other.
    const QSize px(qCeil(std::max(width(), 390) * dpr), qCeil(kCoverHeight * dpr));
    ImageDecoder::instance().request(url, px, ImageFit::Crop, SourceTrust::Peer, this, [this, url](const QImage &img) {
        // A reply for an address replaced in the meantime is dropped, else a slow old cover could
        // overwrite the new one.
        if (url != m_cover)
            return;
        m_coverImage = img;
        m_coverFailed = img.isNull();
        restyle();
        update();
    });
}

void CollapsingCoverHeader::setAvatar(const QString &name, const QString &url)
{
    m_name = name;
    m_avatar = url;
    update();
}

QToolButton *CollapsingCoverHeader::addButton(const QString &objectName, const QString &tooltip,
                                             std::function<QPixmap(const QColor &)> icon)
{
    QToolButton *b = toolButton(this, objectName, tooltip);
    m_buttons.append({b, std::move(icon)});
    // An invalid colour equals no computed one, so restyle() cannot return early and the new
    // button gets its icon.
    m_lastColour = QColor();
    restyle();
    layoutToolbar();
    b->show();
    return b;
}

void CollapsingCoverHeader::setTopInset(int inset)
{
    m_inset = std::max(0, inset);
    // The new inset changes the height, and the resize moves the buttons. It also expands the
    // header, so a scrolled page has to pass its offset again.
    setScrollOffset(0);
}

double CollapsingCoverHeader::fraction(int height, int inset)
{
    // The share of the way from collapsed to a height of 278: if toolbar and inset take 78, a
    // height of 178 gives 100 / 200 = 0.5. Greater heights count as 1.
    const double t = double(height - (kToolbar + inset)) / double(278 - (kToolbar + inset));
    return std::clamp(t, 0.0, 1.0);
}

void CollapsingCoverHeader::setScrollOffset(int offset)
{
    // Each scrolled pixel takes one from the height until toolbar and inset are left. A negative
    // offset, as from overscrolling, counts as 0.
    const int h = std::max(kToolbar + m_inset, kExpanded + m_inset - std::max(0, offset));
    if (h != m_height) {
        m_height = h;
        resize(width(), h);
    }
    // The fade starts just before full collapse and runs on time, not on the scroll position.
    const bool shown = fraction() > 0.02;
    if (shown != m_shown) {
        m_shown = shown;
        m_fade->stop();
        // It starts from the present opacity, so a change of direction in mid-fade does not jump.
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(shown ? 1.0 : 0.0);
        m_fade->start();
    }
    restyle();
    update();
}

double CollapsingCoverHeader::overPicture() const
{
    // The cover lies under the toolbar for as long as the expanded part shows (it leaves the
    // toolbar only in the last pixels, where that part fades out).
    return m_coverImage.isNull() ? 0.0 : m_opacity;
}

QColor CollapsingCoverHeader::foreground() const
{
    // White over a picture, whatever its colours (with a halo, see shadowed()); black on the
    // white bar and over the light grey placeholder. The change follows the expanded part's
    // fade, so the toolbar never turns mid-grey over a dark cover.
    const int v = int(std::lround(255 * overPicture()));
    return QColor(v, v, v);
}

void CollapsingCoverHeader::restyle()
{
    const QColor c = foreground();
    // The halo follows the same value as the colour, so an equal colour means an almost equal halo
    // and the icons need not be drawn again.
    if (c == m_lastColour)
        return;
    m_lastColour = c;
    const double halo = overPicture();
    m_back->setIcon(QIcon(shadowed(mobileIcon(MobileIcon::Back, 24, c), halo)));
    for (const auto &[b, icon] : m_buttons)
        b->setIcon(QIcon(shadowed(icon(c), halo)));
}

// The cover keeps its size and slides up as the header collapses.
QRect CollapsingCoverHeader::coverRect() const { return QRect(0, m_inset - shift(), width(), kCoverHeight); }

QRect CollapsingCoverHeader::avatarRect() const
{
    const int side = kAvatar + 2 * kAvatarFrame;
    return QRect(width() - kAvatarRight - side, m_inset + kAvatarTop - shift(), side, side);
}

double CollapsingCoverHeader::avatarOpacity() const
{
    const int under = m_inset + kToolbar - avatarRect().top();
    // Fades out as the avatar moves under the toolbar: with a quarter of kAvatar beneath it half
    // the opacity is left, at half of kAvatar none. The header's own fade is multiplied in.
    return m_opacity * (1.0 - std::clamp(double(under) / (kAvatar / 2), 0.0, 1.0));
}

void CollapsingCoverHeader::layoutToolbar()
{
    m_back->move(6, m_inset + (kToolbar - 44) / 2);
    int x = width() - 6;
    // Runs from the right edge backwards, so the button added last is outermost: at a width of 390
    // it stands at 340 and the one before it at 296.
    for (int i = int(m_buttons.size()) - 1; i >= 0; --i) {
        x -= 44;
        m_buttons[i].first->move(x, m_inset + (kToolbar - 44) / 2);
    }
}

void CollapsingCoverHeader::resizeEvent(QResizeEvent *)
{
    layoutToolbar();
}

void CollapsingCoverHeader::paintAvatar(QPainter &p, const QRect &frame) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow, then the white frame and the picture.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // Three boxes, each one pixel smaller per side than the last, with alpha 10, 20 and 30 add
        // up to a shadow that darkens inwards. All sit 2 pixels low, as if lit from above.
        p.setBrush(QColor(0, 0, 0, 10 * (4 - i)));
        p.drawRoundedRect(QRectF(frame).adjusted(-i, -i + 2, i, i + 2), 10 + i, 10 + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(frame), 10, 10);
    const QRect inner = frame.adjusted(kAvatarFrame, kAvatarFrame, -kAvatarFrame, -kAvatarFrame);
    AvatarPictureCache::instance().paint(p, inner, m_name, m_avatar);
    p.restore();
}

void CollapsingCoverHeader::paintOverhang(QPainter &p, const QRect &row) const
{
    if (avatarOpacity() <= 0)
        return;
    // The first row's top is the header's full extent at offset 0: the avatar stands at the
    // same place in the row as in the expanded header.
    const int side = kAvatar + 2 * kAvatarFrame;
    // right() + 1 is the row's true right edge in QRect terms. shift() is not subtracted as in
    // avatarRect(), because the row's own top moves with the scrolling.
    const QRect frame(row.right() + 1 - kAvatarRight - side, row.top() + m_inset + kAvatarTop, side, side);
    p.save();
    p.setOpacity(avatarOpacity());
    paintAvatar(p, frame);
    p.restore();
}

void CollapsingCoverHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_opacity > 0) {
        p.save();
        p.setOpacity(m_opacity);
        const QRect cover = coverRect();
        // Fills what lies below the cover; the widget's bounds cut off the excess height.
        p.fillRect(QRect(0, cover.bottom() + 1, width(), height()), Theme::color(Theme::kPageBackground));
        if (!m_coverImage.isNull()) {
            p.drawImage(QRectF(cover), m_coverImage);
        } else {
            p.fillRect(cover, QColor(0xE0, 0xE0, 0xE0));
            p.drawPixmap(cover.center() - QPoint(20, 20), lineIcon(LineIcon::Image, 40, QColor(0x9E, 0x9E, 0x9E)));
        }
        QLinearGradient g(0, cover.top(), 0, cover.center().y());
        // Darkens the top by 20 % (51 of 255), down to nothing at the cover's middle. Below that
        // the gradient stays transparent, so the whole cover can be filled.
        g.setColorAt(0, QColor(0, 0, 0, 51));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(cover, g);
        // The avatar never covers the toolbar as the header collapses.
        p.setClipRect(QRect(0, m_inset + kToolbar, width(), height()));
        // This replaces the opacity set above and does not multiply with it; avatarOpacity()
        // already contains m_opacity.
        p.setOpacity(avatarOpacity());
        paintAvatar(p, avatarRect());
        p.restore();
    }
    // The toolbar's title, with the icons' halo over a picture.
    const QRect titleRect(60, m_inset, width() - 120, kToolbar);
    p.setFont(pixelFont(17, QFont::Medium));
    // Drawn after the cover so that the title stays on top. An alpha of 56 is about 22 %, the same
    // strength as one stamp of the icons' halo.
    if (const double halo = overPicture(); halo > 0) {
        p.setPen(QColor(0, 0, 0, int(std::lround(56 * halo))));
        for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1), QPoint(0, 2)})
            p.drawText(titleRect.translated(d), Qt::AlignCenter, m_title);
    }
    p.setPen(foreground());
    p.drawText(titleRect, Qt::AlignCenter, m_title);
}

void CollapsingCoverHeader::mousePressEvent(QMouseEvent *e)
{
    m_press = Press::None;
    if (e->button() != Qt::LeftButton || !m_shown)
        return;
    const QPoint pos = e->position().toPoint();
    // The avatar is tested first because it can lie over the cover. Cover presses in the toolbar
    // strip are left out, so a near miss of a button opens nothing.
    if (m_avatarClickable && avatarShown() && avatarRect().contains(pos))
        m_press = Press::Avatar;
    else if (m_coverClickable && coverRect().contains(pos) && pos.y() >= m_inset + kToolbar)
        m_press = Press::Cover;
}

void CollapsingCoverHeader::mouseReleaseEvent(QMouseEvent *e)
{
    const Press press = m_press;
    // Cleared before a signal goes out, so no press is left over for the next release. A click
    // counts if the pointer is still inside the area it pressed, measured where that area is now.
    m_press = Press::None;
    const QPoint pos = e->position().toPoint();
    if (press == Press::Avatar && avatarRect().contains(pos))
        emit avatarClicked();
    else if (press == Press::Cover && coverRect().contains(pos))
        emit coverClicked();
}
