/*
 * Shows the camera picture behind a mask and acts on the QR codes found in it or in a picture from
 * the album. Camera codes arrive in onDetect(), which lets one through at a time and hands it to
 * handleQrContent(); album pictures go through pickFromGallery() and accept fewer kinds of code.
 * Both end in replaceWithUser() for a user card. The m_handling flag joins the steps: it is set
 * before a camera code is handled and cleared when scanning may go on. The handlers are
 * coroutines, so they check after each wait whether the page still exists before touching it.
 */
#include "features/discover/scan_qr_code_page.h"

#include "core/models/qr_links.h"
#include "features/auth/pc_login_confirm_page.h"
#include "features/chat/avatar_picker_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/profile/my_qr_code_page.h"
#include "platform/qr_camera.h"
#include "platform/qr_decoder.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_icons.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pressable.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr unsigned kGreen = 0xFF07C160;
constexpr int kSweepMs = 3000;
constexpr int kCornerStroke = 28;
constexpr int kActionsBottom = 80;
constexpr int kUnrecognisedCloseMs = 1000;

// Sets the alpha on top of the opaque base colour, so the glow, the corners and the scan line
// share one green.
QColor green(qreal alpha = 1.0)
{
    QColor c = QColor::fromRgba(kGreen);
    c.setAlphaF(alpha);
    return c;
}

// One of the three actions: a white icon in a faint white circle over a white label.
class ScanAction : public Pressable
{
public:
    ScanAction(const QPixmap &icon, const QString &label, QWidget *parent) : Pressable(parent)
    {
        setCursor(Qt::PointingHandCursor);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(46, 46);
        m_icon->setAlignment(Qt::AlignCenter);
        m_icon->setStyleSheet(QStringLiteral("background:rgba(255,255,255,46);border-radius:23px;"));
        col->addWidget(m_icon, 0, Qt::AlignHCenter);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setStyleSheet(QStringLiteral("color:white;font-size:13px;"));
        col->addWidget(m_label);
        set(icon, label);
    }
    // The constructor and later changes both come through here, which keeps the accessible name in
    // step with the visible label.
    void set(const QPixmap &icon, const QString &label)
    {
        m_icon->setPixmap(icon);
        m_label->setText(label);
        setAccessibleName(label);
    }
    QString label() const { return m_label->text(); }

private:
    QLabel *m_icon;
    QLabel *m_label;
};

} // namespace

// The side is 70 % of the width and the square is centred both ways: a page of 400 x 800 gives a
// side of 280 at (60, 260). Painting and the partial repaint of the sweep both use this, so the
// two agree on where the window is.
QRect ScanQRCodePage::scanWindow(QSize page)
{
    const int side = qRound(page.width() * 0.7);
    return QRect((page.width() - side) / 2, (page.height() - side) / 2, side, side);
}

ScanQRCodePage::ScanQRCodePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScanQRCodePage"));
    // Qt does not clear the background for such a widget, so paintEvent() has to cover the whole
    // page, which its black fill does first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_camera = QrCamera::create(this);
    // update() has several overloads; the empty qOverload picks the one without arguments, which
    // repaints the whole page for a new frame.
    connect(m_camera, &QrCamera::frameChanged, this, qOverload<>(&QWidget::update));
    connect(m_camera, &QrCamera::detected, this, &ScanQRCodePage::onDetect);

    m_sweep = new QVariantAnimation(this);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(kSweepMs);
    // A loop count of -1 repeats the sweep without end.
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_sweepValue = v.toReal();
        // Only the window is repainted for a step of the sweep. The line starts 8 px in and is as
        // wide as the window, so it sticks out 8 px on the right, and at the end of the sweep 4 px
        // below; the margins of 12 and 8 px cover both.
        update(scanWindow(size()).adjusted(-2, -2, 12, 8));
    });

    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("scanBack"));
    m_back->setAccessibleName(QStringLiteral("返回"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setFocusPolicy(Qt::NoFocus);
    m_back->setIcon(mobileIcon(MobileIcon::Back, 18, Qt::white));
    m_back->setIconSize(QSize(18, 18));
    m_back->setFixedSize(34, 34);
    m_back->setStyleSheet(QStringLiteral("QToolButton{background:rgba(0,0,0,97);border:none;border-radius:17px;}"));
    connect(m_back, &QToolButton::clicked, this, [this] { AppNavigator::of(this)->userBack(); });

    m_actions = new QWidget(this);
    auto *row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *album = new ScanAction(lineIcon(LineIcon::Image, 22, Qt::white), QStringLiteral("相册"), m_actions);
    album->setObjectName(QStringLiteral("scanAlbum"));
    album->setOnTap([this] { pickFromGallery(); });
    auto *torch = new ScanAction(mobileIcon(MobileIcon::FlashOff, 22, Qt::white), QStringLiteral("开灯"), m_actions);
    torch->setObjectName(QStringLiteral("scanTorch"));
    torch->setOnTap([this] { toggleTorch(); });
    auto *mine = new ScanAction(lineIcon(LineIcon::QrCode, 22, Qt::white), QStringLiteral("我的二维码"), m_actions);
    mine->setObjectName(QStringLiteral("scanMyQr"));
    mine->setOnTap([this] { AppNavigator::of(this)->push(new MyQRCodePage()); });
    // Spread evenly: equal space before, between and after.
    row->addStretch(1);
    row->addWidget(album);
    row->addStretch(1);
    row->addWidget(torch);
    row->addStretch(1);
    row->addWidget(mine);
    row->addStretch(1);
    // The header knows these only as QWidget, because ScanAction is local to this source file.
    m_album = album;
    m_torch = torch;
    m_myQr = mine;
}

// Stops the camera however the page was closed. After replaceWithUser() this is a second stop().
ScanQRCodePage::~ScanQRCodePage() { m_camera->stop(); }

// The camera starts when the page is shown, not when it is built. A page can be shown more than
// once, so a sweep that is still running is left alone and does not jump back to the top.
void ScanQRCodePage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_sweep->state() != QAbstractAnimation::Running)
        m_sweep->start();
    m_camera->start();
}

void ScanQRCodePage::resizeEvent(QResizeEvent *) { layoutControls(); }

// The back button and the actions are in no page layout, so each resize places them by hand. The
// row ends 80 px above the bottom: with a page height of 800 and a row of 70 it starts at 650.
void ScanQRCodePage::layoutControls()
{
    m_back->move(12, 12);
    const int h = m_actions->sizeHint().height();
    m_actions->setGeometry(0, height() - kActionsBottom - h, width(), h);
}

void ScanQRCodePage::onDetect(const QString &text)
{
    // One code at a time, and only while the scanner itself is on top.
    AppNavigator *nav = AppNavigator::of(this);
    if (m_handling || text.isEmpty() || !nav || nav->currentPage() != this)
        return;
    // Set before the handler runs, because the camera can report the same code again while the
    // first is still being dealt with.
    m_handling = true;
    handleQrContent(text);
}

// The text is taken by value: a coroutine keeps its parameters across a wait, while a reference to
// the signal's argument could outlive the string.
QCoro::Task<void> ScanQRCodePage::handleQrContent(QString text)
{
    QPointer<ScanQRCodePage> self(this);
    const qrlinks::Scanned scanned = qrlinks::classify(text);
    AppNavigator *nav = AppNavigator::of(this);
    if (scanned.kind == qrlinks::Scanned::Kind::PcLogin) {
        // The camera still sees a code whose confirmation was answered or closed: it does
        // not open it again.
        if (m_answeredQrIds.contains(scanned.qrId)) {
            // Without this the scanner would ignore every later code, a new one included.
            m_handling = false;
            co_return;
        }
        // The scanner waits underneath, still handling, until the confirmation closes.
        co_await nav->pushForResult(new PcLoginConfirmPage(scanned.qrId));
        if (!AppNavigator::isOpen(self))
            co_return;
        // The id is remembered whatever the confirmation returned, since its result is not read.
        m_answeredQrIds.insert(scanned.qrId);
    } else if (scanned.kind == qrlinks::Scanned::Kind::User) {
        // The handling flag stays set, so no further code is taken while the profile takes the
        // scanner's place.
        replaceWithUser(scanned.uid);
        co_return;
    } else {
        TopToast::show(this, QStringLiteral("无法识别此二维码"));
        // The page is the timer's context, so the callback is dropped if the page is destroyed
        // first. It may also have been closed without being destroyed yet, hence the test for an
        // open page.
        QTimer::singleShot(kUnrecognisedCloseMs, this, [this] {
            if (AppNavigator::isOpen(this))
                AppNavigator::of(this)->popPage(this);
        });
    }
    // Cleared before the restart, so that a code reported as soon as the camera runs again is not
    // turned away.
    m_handling = false;
    restartCamera();
}

void ScanQRCodePage::restartCamera()
{
    m_camera->stop();
    m_camera->start();
}

void ScanQRCodePage::replaceWithUser(qint64 uid)
{
    // Going back from the profile returns to whatever opened the scanner.
    m_camera->stop();
    // A scanner on top is swapped in place. If another page was opened over it, for example while
    // an album picture was being decoded, the scanner is taken out from below and the profile goes
    // on top. When that removal fails, no profile opens.
    AppNavigator *nav = AppNavigator::of(this);
    if (nav->currentPage() == this)
        nav->replace(new FriendDetailPage(uid));
    else if (nav->popPage(this))
        nav->push(new FriendDetailPage(uid));
}

QCoro::Task<void> ScanQRCodePage::pickFromGallery()
{
    QPointer<ScanQRCodePage> self(this);
    const QVariant picked = co_await AppNavigator::of(this)->pushForResult(new AvatarPickerPage(QStringLiteral("选择二维码图片")));
    if (!AppNavigator::isOpen(self))
        co_return;
    const QString path = picked.toString();
    // A picker closed without a choice gives an empty path and ends here without a message.
    if (path.isEmpty())
        co_return;
    const std::optional<QString> text = co_await qrdecoder::decodeFile(path);
    if (!AppNavigator::isOpen(self))
        co_return;
    // No value means that the file could not be read; an empty string means that it was read but
    // held no code.
    if (!text) {
        TopToast::show(this, QStringLiteral("无法读取图片文件"));
        co_return;
    }
    if (text->isEmpty()) {
        TopToast::show(this, QStringLiteral("未检测到二维码"));
        co_return;
    }
    // Only a user card from a picture: a desktop sign-in code must be seen by the camera.
    const qrlinks::Scanned scanned = qrlinks::classify(*text);
    if (scanned.kind == qrlinks::Scanned::Kind::User) {
        replaceWithUser(scanned.uid);
        co_return;
    }
    // Unlike an unknown code from the camera, this leaves the scanner open for another try.
    TopToast::show(this, QStringLiteral("无法识别此二维码"));
}

QCoro::Task<void> ScanQRCodePage::toggleTorch()
{
    QPointer<ScanQRCodePage> self(this);
    co_await m_camera->toggleTorch();
    if (!self)
        co_return;
    // The state and the label change only after the camera call has finished; the pointer test
    // covers a page destroyed in the meantime.
    m_torchOn = !m_torchOn;
    setTorchLabel();
}

void ScanQRCodePage::setTorchLabel()
{
    // The cast holds because the constructor stores nothing but a ScanAction in m_torch.
    static_cast<ScanAction *>(m_torch)->set(mobileIcon(m_torchOn ? MobileIcon::FlashOn : MobileIcon::FlashOff, 22, Qt::white),
                                            m_torchOn ? QStringLiteral("关灯") : QStringLiteral("开灯"));
}

// Paints from back to front: black, the camera picture, the mask, then the glow, corners, line and
// texts. The mask has to come after the picture it darkens and before the green parts, which it
// would dim.
void ScanQRCodePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    // The preview covers the page, cropped to it.
    const QImage frame = m_camera->frame();
    if (!frame.isNull()) {
        // Scales until both sides are covered and centres the overflow: a frame of 640 x 480 on a
        // page of 400 x 800 becomes 1066 x 800 and starts at x = -333.
        const QSize scaled = frame.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawImage(target, frame);
    }
    const QRect win = scanWindow(size());

    // Darken everything but the window.
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRect(QRectF(win));
    p.fillPath(outside.subtracted(hole), QColor(0, 0, 0, 222));

    // A soft green glow just outside the window's edges.
    for (int i = 1; i <= 12; ++i) {
        // The alpha falls off as a bell curve with a sigma of 6 px: about 0.155 for the first ring
        // and 0.021 for the twelfth.
        QColor c = green(0.35 * std::exp(-(i * i) / (2.0 * 36.0)) * 0.45);
        p.setPen(QPen(c, 1));
        p.setBrush(Qt::NoBrush);
        // Ring i lies i pixels outside the window. The half pixel puts the 1 px pen on pixel
        // centres, so neighbouring rings do not overlap.
        p.drawRoundedRect(QRectF(win).adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), i, i);
    }

    // Corner strokes.
    p.setPen(QPen(green(), 3, Qt::SolidLine, Qt::RoundCap));
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to reach the edge: a
    // window at x = 60 with a width of 280 has right() 339 and its edge at 340.
    const QPointF tl = win.topLeft(), tr = QPointF(win.right() + 1, win.top());
    const QPointF bl = QPointF(win.left(), win.bottom() + 1), br = QPointF(win.right() + 1, win.bottom() + 1);
    const qreal l = kCornerStroke;
    p.drawLine(tl, tl + QPointF(l, 0));
    p.drawLine(tl, tl + QPointF(0, l));
    p.drawLine(tr, tr + QPointF(-l, 0));
    p.drawLine(tr, tr + QPointF(0, l));
    p.drawLine(bl, bl + QPointF(l, 0));
    p.drawLine(bl, bl + QPointF(0, -l));
    p.drawLine(br, br + QPointF(-l, 0));
    p.drawLine(br, br + QPointF(0, -l));

    // The scan line sweeping down the window.
    const QRectF line(win.left() + 8, win.top() + win.height() * m_sweepValue, win.width(), 4);
    // The line fades to nothing at both ends and is strongest just left of the middle.
    QLinearGradient g(line.topLeft(), line.topRight());
    g.setColorAt(0.0, green(0.0));
    g.setColorAt(0.45, green(1.0));
    g.setColorAt(0.55, green(0.53));
    g.setColorAt(1.0, green(0.0));
    QPainterPath bar;
    bar.addRoundedRect(line, 2, 2);
    p.fillPath(bar, g);

    // The two hint lines 40 px under the window.
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 179));
    const int y = win.bottom() + 1 + 40;
    const int h1 = QFontMetrics(f).height();
    p.drawText(QRect(0, y, width(), h1), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("将二维码放入框内即可自动扫描"));
    QFont f2 = font();
    f2.setPixelSize(13);
    p.setFont(f2);
    p.setPen(QColor(255, 255, 255, 153));
    p.drawText(QRect(0, y + h1 + 6, width(), QFontMetrics(f2).height()), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("也可以从相册选择二维码"));
    // Without a camera the message takes the window's place; the hints and the actions around it
    // remain.
    if (!m_camera->isAvailable()) {
        p.setPen(QColor(255, 255, 255, 179));
        p.drawText(win, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("未检测到可用的相机"));
    }
}
