/*
 * Builds the user's QR card and saves it as a picture. refresh() is the one place that draws the
 * code, both avatars and the name, from AuthStore and m_avatarPicture; it runs once with the
 * default avatar and again when loadAvatar() has fetched the real one. saveToAlbum() renders the
 * card widget to PNG, writes that to a temporary file and hands the file to the photo gallery. The
 * card's shadow is painted by the body behind it, so it lies outside the card widget.
 */
#include "features/profile/my_qr_code_page.h"

#include "core/auth/auth_store.h"
#include "core/models/qr_links.h"
#include "platform/photo_gallery.h"
#include "utils/private_dir.h"
#include "utils/private_file.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_image_source.h"
#include "widgets/elided_label.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/qr_image.h"
#include "widgets/rounded_panel.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "widgets/widget_png.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kQrSide = 240;
constexpr int kQrMargin = 10;
constexpr int kQrCentre = 42;
constexpr int kAvatarRadius = 24;
constexpr int kCardRadius = 18;

// Scales the picture to fill a side by side square and keeps only the inscribed circle.
QPixmap circle(const QPixmap &picture, int side)
{
    QPixmap out(side, side);
    // A new pixmap has undefined content; without this the corners outside the circle could show
    // anything.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(clip);
    p.drawPixmap(QRect(0, 0, side, side), picture);
    return out;
}


// The light grey body, which draws the card's shadow around it.
class CardHost : public QWidget
{
public:
    explicit CardHost(QWidget *parent) : QWidget(parent) {}
    // Set by the page once the card exists; until then only the background is painted. It must be
    // a direct child, since its geometry() is used below as a rectangle in this widget's own
    // coordinates.
    QWidget *card = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::color(Theme::kPageBackground));
        if (!card)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(card->geometry()).translated(0, 4);
        // Six rounded rectangles, for i = 12, 10, 8, 6, 4 and 2, reach 6 down to 1 px beyond the
        // shifted card. Each adds alpha 2 of 255, so the overlap builds up to about 12 of 255
        // close to the card and fades to 2 at the outer rim.
        for (int i = 12; i >= 2; i -= 2) {
            QPainterPath path;
            // The radius grows by the same i / 2 as the rectangle, which keeps the corners
            // concentric: 18 becomes 24 for the widest layer.
            path.addRoundedRect(r.adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), kCardRadius + i / 2.0, kCardRadius + i / 2.0);
            p.fillPath(path, QColor(0, 0, 0, 2));
        }
    }
};

} // namespace

QString MyQRCodePage::buildDeepLink(qint64 uid) { return qrlinks::userLink(uid); }

MyQRCodePage::MyQRCodePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MyQRCodePage"));
    MobileAppBar::Style bar;
    bar.titlePx = 16;
    bar.titleBold = true;
    bar.shadow = true;
    QVBoxLayout *page = mobilepage::column(this, Theme::color(Theme::kPageBackground), new MobileAppBar(QStringLiteral("我的二维码"), bar));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the viewport's width, so the card stretches with the page.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(scroll);
    auto *body = new CardHost(scroll);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(24, 40, 24, 24);
    // The white card; the body draws its faint shadow (black at 5 %, 4 px down, 12 px blur).
    m_card = new RoundedPanel({Qt::white, kCardRadius}, body);
    m_card->setObjectName(QStringLiteral("myQrCard"));
    body->card = m_card;
    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(24, 28, 24, 28);
    col->setSpacing(0);

    m_code = new QLabel(m_card);
    m_code->setObjectName(QStringLiteral("myQrCode"));
    m_code->setFixedSize(kQrSide, kQrSide);
    col->addWidget(m_code, 0, Qt::AlignHCenter);
    col->addSpacing(24);

    auto *who = new QHBoxLayout();
    who->setSpacing(12);
    who->addStretch(1);
    m_avatar = new QLabel(m_card);
    m_avatar->setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius);
    who->addWidget(m_avatar);
    // Cut with "…" to the card's width (the saved picture shows it as the card does).
    auto *name = new ElidedLabel(m_card);
    name->setTextWidthWanted(true);
    m_name = name;
    m_name->setObjectName(QStringLiteral("myQrName"));
    // The nickname is free text; a QLabel left to detect the format could take a name with tags
    // for rich text.
    m_name->setTextFormat(Qt::PlainText);
    QFont nf = m_name->font();
    nf.setPixelSize(17);
    nf.setWeight(QFont::DemiBold);
    m_name->setFont(nf);
    m_name->setStyleSheet(QStringLiteral("color:rgba(0,0,0,222);"));
    who->addWidget(m_name);
    who->addStretch(1);
    col->addLayout(who);
    col->addSpacing(14);

    auto *hint = new QLabel(QStringLiteral("扫描二维码，添加我为好友"), m_card);
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
    col->addWidget(hint);
    col->addSpacing(22);

    MobileButton::Style save;
    save.fontPx = 15;
    m_save = new MobileButton(QStringLiteral("保存到相册"), save, m_card);
    m_save->setObjectName(QStringLiteral("myQrSave"));
    connect(m_save, &QAbstractButton::clicked, this, [this] { saveToAlbum(); });
    col->addWidget(m_save);

    outer->addWidget(m_card);
    outer->addStretch(1);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    // The avatar: the picture at a web address, else the default one.
    const QString avatar = AuthStore::instance().avatar();
    // Set before anything is fetched, so the refresh() below can show a complete card at once,
    // without waiting for the network.
    m_avatarPicture = QPixmap(QString::fromLatin1(":/assets/avatar_default.png"));
    if (LetterAvatar::isWebAddress(avatar) && AvatarImageSource::instance())
        loadAvatar(avatar);
    refresh();
}

// The address is taken by value because the coroutine outlives the constructor's local string. An
// empty answer or bytes that are no picture end it quietly, and the default avatar stays.
QCoro::Task<void> MyQRCodePage::loadAvatar(QString url)
{
    // The page may be closed while the bytes are on their way; no member may be touched before
    // this has been checked.
    QPointer<MyQRCodePage> self(this);
    const QByteArray bytes = co_await AvatarImageSource::instance()->bytes(url);
    if (!self)
        co_return;
    QPixmap picture;
    if (bytes.isEmpty() || !picture.loadFromData(bytes))
        co_return;
    m_avatarPicture = picture;
    // Changed together with the picture, so showsDefaultAvatar() matches what is drawn.
    m_defaultAvatar = false;
    refresh();
}

void MyQRCodePage::refresh()
{
    const AuthStore &a = AuthStore::instance();
    // The avatar hides part of the code, hence level H, the strongest error correction of QR
    // codes. 42 of 240 px each way cover about 3 % of the image, well under the roughly 30 % that
    // this level can restore.
    QImage code = renderQrCode(buildDeepLink(a.uid()), kQrSide, QrLevel::H, kQrMargin);
    // Nothing can be painted on a null image; the label then gets a null pixmap and shows no code.
    if (!code.isNull()) {
        QPainter p(&code);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // (240 - 42) / 2 = 99, so the avatar covers pixels 99 to 140 in both directions.
        const QRect centre((kQrSide - kQrCentre) / 2, (kQrSide - kQrCentre) / 2, kQrCentre, kQrCentre);
        p.drawPixmap(centre, m_avatarPicture);
    }
    m_code->setPixmap(QPixmap::fromImage(code));
    m_avatar->setPixmap(circle(m_avatarPicture, 2 * kAvatarRadius));
    m_name->setText(a.nickname().isEmpty() ? QStringLiteral("未设置昵称") : a.nickname());
}

// Rendered from the live widget, so the picture follows the latest refresh().
QByteArray MyQRCodePage::cardPng() const { return renderWidgetPng(m_card); }

// There is no co_await inside, so the whole save runs within the click, and the page needs no
// check for having been closed in between.
QCoro::Task<void> MyQRCodePage::saveToAlbum()
{
    if (m_saving)
        co_return;
    m_saving = true;
    m_save->setText(QStringLiteral("保存中…"));
    m_save->setEnabled(false);
    // Stays empty as long as all goes well. The first failing step fills it and the later ones are
    // skipped, so the message names the step that failed.
    QString error;
    const QByteArray png = cardPng();
    const QString dir = privatedir::temporary();
    if (png.isEmpty()) {
        error = QStringLiteral("无法生成图片");
    } else if (dir.isEmpty()) {
        error = QStringLiteral("无法创建临时文件");
    } else {
        // The time in milliseconds keeps the names of successive saves apart.
        const QString file = QDir(dir).filePath(QStringLiteral("my_qrcode_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        // write() may give its own reason through error; the general text only stands in when it
        // left none.
        if (!privatefile::write(file, png, &error))
            error = error.isEmpty() ? QStringLiteral("无法写入文件") : error;
        else if (PhotoGallery::instance().addImage(file, QString::fromLatin1(kAlbum)).isEmpty())
            error = QStringLiteral("无法写入相册");
    }
    if (error.isEmpty())
        TopToast::show(this, QStringLiteral("二维码已保存到相册"));
    else
        TopToast::show(this, QStringLiteral("保存失败: ") + error);
    // Reached on success and on failure alike, as no step above returns early; the button
    // therefore always comes back.
    m_saving = false;
    m_save->setText(QStringLiteral("保存到相册"));
    m_save->setEnabled(true);
    co_return;
}
