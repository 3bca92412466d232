/*
 * Shows the current avatar in a zoomable square and replaces it with a picture the user picks.
 * AvatarSquare only draws and zooms; ChangeAvatarPage runs the steps: pick a file, crop and upload
 * it, tell the server, update the session, then reload the square, notify the caller and close.
 * The upload is a free coroutine that touches no page members, so it does not depend on the page's
 * lifetime. The page can go away at a wait, so its coroutines check a QPointer before using
 * members again. While an upload runs, both the change button and the back button are disabled.
 */
#include "features/profile/change_avatar_page.h"

#include "core/api/api_client.h"
#include "core/api/user_api.h"
#include "core/auth/auth_store.h"
#include "core/media/image_decoder.h"
#include "features/chat/avatar_picker_page.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/server_save.h"
#include "widgets/spinner.h"
#include "widgets/square_compress.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"
#include "utils/private_dir.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {

constexpr int kDecodeSide = 1080; // enough for the square zoomed in on a phone-sized window
constexpr int kRadius = 10;

// The centre square of the picked file as a new JPEG in `folder`, or nothing when the file
// cannot be read.
std::optional<QString> squareCopy(const QString &file, const QString &folder)
{
    // Runs on a worker thread. The exception ends here and becomes an empty result, which
    // uploadAvatar turns into its own message.
    try {
        return cropSquareAndCompressQuality(file, folder);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 头像裁剪失败: ") + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace

AvatarSquare::AvatarSquare(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("avatarSquare"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spinner = new Spinner(36, Qt::white, this, 3);
    m_spinner->hide();
}

// A null image is accepted: with the default flag cleared as well, only the shade is painted.
void AvatarSquare::setPicture(const QImage &picture)
{
    m_picture = picture;
    m_default = false;
    update();
}

void AvatarSquare::setDefaultPicture()
{
    // paintEvent tests the picture before the flag, so an old picture left here would hide the
    // default figure.
    m_picture = QImage();
    m_default = true;
    update();
}

void AvatarSquare::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    update();
}

void AvatarSquare::setZoom(qreal zoom)
{
    // Gesture and wheel both come through here, so neither can push the zoom outside its limits.
    m_zoom = qBound(kMinZoom, zoom, kMaxZoom);
    update();
}

bool AvatarSquare::event(QEvent *e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change: 0.1 at zoom 2.0 gives 2.2, and -0.1 gives
            // 1.8.
            setZoom(m_zoom * (1.0 + g->value()));
            return true;
        }
    }
    return QWidget::event(e);
}

void AvatarSquare::wheelEvent(QWheelEvent *e)
{
    const int steps = e->angleDelta().y();
    // A purely horizontal scroll has no vertical delta and is left to the base class.
    if (!steps)
        return QWidget::wheelEvent(e);
    // A usual wheel notch is 120 units, and 1.0015 to the power 120 is about 1.2, so a notch zooms
    // by some 20 %. A notch back divides by the same factor and returns to the earlier zoom,
    // unless a limit was hit in between.
    setZoom(m_zoom * std::pow(1.0015, steps));
    e->accept();
}

void AvatarSquare::resizeEvent(QResizeEvent *)
{
    // The spinner is in no layout, so it has to be centred by hand whenever the square changes its
    // size.
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void AvatarSquare::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    // Darker towards the bottom: 5 % at the top, 20 % in the middle, 60 % at the bottom.
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 13));
    shade.setColorAt(0.5, QColor(0, 0, 0, 51));
    shade.setColorAt(1, QColor(0, 0, 0, 153));
    p.fillRect(r, shade);
    if (!m_picture.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(r, kRadius, kRadius);
        p.save();
        p.setClipPath(clip);
        // Cover: the picture fills the square, cut at its longer side, then zoomed about the centre.
        const QSizeF cover = QSizeF(m_picture.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding) * m_zoom;
        // For a 200 x 100 picture in a 400 px square, covering gives 800 x 400, and zoom 1.5 makes
        // it 1200 x 600. Centred at (200, 200) it starts at (-400, -100), and the clip cuts off
        // what lies outside the rounded square.
        p.drawImage(QRectF(r.center() - QPointF(cover.width() / 2, cover.height() / 2), cover), m_picture);
        p.restore();
    } else if (m_default) {
        // The default avatar's figure, in the asset's proportions (a 128 px square: a head of
        // radius 24 about (64.5, 50.5), shoulders an ellipse 92 x 97 from y 78), zoomed like
        // a picture.
        QPainterPath clip;
        clip.addRoundedRect(r, kRadius, kRadius);
        p.save();
        p.setClipPath(clip);
        p.fillRect(r, QColor(230, 230, 230));
        // The factor from the 128-unit drawing to widget pixels: a 256 px square at zoom 1 gives
        // 2, at zoom 1.5 it gives 3.
        const qreal side = std::min(r.width(), r.height()) * m_zoom / 128.0;
        // The offset is in widget pixels, so it must come before the scale. It puts the drawing's
        // centre, (64, 64), on the centre of the square at any zoom.
        p.translate(r.center() - QPointF(64 * side, 64 * side));
        p.scale(side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(179, 179, 179));
        p.drawEllipse(QPointF(64.5, 50.5), 24, 24);
        p.drawEllipse(QRectF(64.5 - 46, 78, 92, 97.2));
        p.restore();
    }
    // Painted last, and after restore() has dropped the clip and the scale, so the veil darkens
    // picture or figure alike. The spinner is a child widget and appears above it.
    if (m_busy) {
        QPainterPath veil;
        veil.addRoundedRect(r, kRadius, kRadius);
        p.fillPath(veil, QColor(0, 0, 0, 89));
    }
}

ChangeAvatarPage::ChangeAvatarPage(const QString &currentAvatar, Completion onChanged, QWidget *parent)
    : QWidget(parent), m_current(currentAvatar), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("ChangeAvatarPage"));
    auto *bar = new MobileAppBar(QStringLiteral("头像"));
    m_change = new QPushButton(QStringLiteral("更换头像"), bar);
    m_change->setObjectName(QStringLiteral("changeAvatarButton"));
    m_change->setCursor(Qt::PointingHandCursor);
    m_change->setFocusPolicy(Qt::NoFocus);
    connect(m_change, &QPushButton::clicked, this, [this] { changeAvatar(); });
    bar->addAction(m_change);
    QVBoxLayout *col = mobilepage::column(this, Qt::black, bar);

    auto *body = new QWidget(this);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(0, 0, 0, 0);
    m_square = new AvatarSquare(body);
    lay->addStretch(1);
    lay->addWidget(m_square);
    lay->addStretch(1);
    col->addWidget(body, 1);
    // Gives the button its first style and enabled state. It uses m_square and m_change, so both
    // must exist by now.
    setUploading(false);
    loadPicture(m_current);
}

// Switches the whole page between idle and uploading. Each path that turns it on must turn it off
// again while the page is open, or both buttons stay disabled.
void ChangeAvatarPage::setUploading(bool on)
{
    m_uploading = on;
    m_square->setBusy(on);
    m_change->setText(on ? QStringLiteral("上传中...") : QStringLiteral("更换头像"));
    m_change->setEnabled(!on);
    m_change->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;font-size:16px;padding:6px 12px;"
                                           "color:%1;}")
                                .arg(on ? QStringLiteral("#9E9E9E") : QStringLiteral("#000000")));
    if (auto *bar = findChild<MobileAppBar *>())
        if (QToolButton *back = bar->leadingButton())
            back->setEnabled(!on);
}

QCoro::Task<void> ChangeAvatarPage::loadPicture(QString avatar)
{
    // The avatar string is taken by value, because it is compared after the wait, when the
    // caller's string may have changed or gone.
    QPointer<ChangeAvatarPage> self(this);
    const AvatarSource source = ApiClient::resolveAvatar(avatar);
    QImage picture;
    if (source.kind == AvatarSource::Kind::Asset) {
        if (m_current == avatar)
            m_square->setDefaultPicture();
        co_return;
    } else {
        auto load = ImageDecoder::instance().load(source.value, QSize(kDecodeSide, kDecodeSide), ImageFit::Crop);
        picture = co_await std::move(load);
    }
    // The page may have gone, or a newer avatar may have been set while this one was decoding. A
    // late result for the old address is dropped, so it cannot replace the newer picture. The
    // pointer has to be tested first, since m_current belongs to the page.
    if (!self || m_current != avatar)
        co_return;
    m_square->setPicture(picture);
}

namespace {

// The picture's centre square uploaded, set on the server, then in the session while the
// same user is signed in: its address.
QCoro::Task<serversave::Result> uploadAvatar(QString picked)
{
    AuthStore &auth = AuthStore::instance();
    const qint64 uid = auth.uid();
    // Decoding a camera picture takes longer than a frame: on a worker. The square goes into
    // the client's own temporary folder: the picture's folder may be read-only, and is the
    // user's.
    const std::optional<QString> square =
        co_await QtConcurrent::run(backgroundPool(), squareCopy, picked, privatedir::temporary());
    if (!square)
        co_return serversave::Result::failed(QStringLiteral("无法读取图片"));
    auto upload = ApiClient::instance().uploadMedia(*square, QStringLiteral("avatar"));
    const std::optional<QString> url = co_await std::move(upload);
    // The square copy was only for the upload.
    if (*square != picked)
        QFile::remove(*square);
    // An empty address counts as a failed upload, so it is not set as the user's avatar.
    if (!url || url->isEmpty())
        co_return serversave::Result::failed(QStringLiteral("头像上传失败"));
    // The server is told before the session changes, so a refused update leaves the stored avatar
    // as it was.
    auto update = UserApi::instance().updateAvatar(*url);
    if (!co_await std::move(update))
        co_return serversave::Result::failed();
    // A reply for a session that ended meanwhile is not written into the next one.
    if (auth.uid() != uid)
        co_return serversave::Result::signedOut();
    // A whole session is saved, so the token and the name are copied over from the current one;
    // only the avatar is new.
    AuthStore::Session s;
    s.uid = uid;
    s.token = auth.token();
    s.username = auth.username();
    s.avatar = *url;
    co_await auth.save(s);
    co_return serversave::Result::done(*url);
}

} // namespace

void ChangeAvatarPage::fail(const QString &message)
{
    setUploading(false);
    TopToast::showGlobal(message);
}

QCoro::Task<void> ChangeAvatarPage::changeAvatar()
{
    if (m_uploading)
        co_return;
    QPointer<ChangeAvatarPage> self(this);
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    auto pick = nav->pushForResult(new AvatarPickerPage(QStringLiteral("选择头像")));
    const QVariant picked = co_await std::move(pick);
    // An invalid variant means that nothing was picked; the page then stays as it is.
    if (!picked.isValid() || !AppNavigator::isOpen(self))
        co_return;
    setUploading(true);

    // The picker gives a file path; anything else gives no file.
    const QString file = picked.typeId() == QMetaType::QString ? picked.toString() : QString();
    // Caught before the upload begins. A directory or a file that no longer exists is turned down
    // here too.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        fail(QStringLiteral("无法读取图片"));
        co_return;
    }
    auto saving = serversave::run(this, {QStringLiteral("头像"), QStringLiteral("头像更新失败")}, uploadAvatar(file));
    const std::optional<QVariant> saved = co_await std::move(saving);
    if (!AppNavigator::isOpen(self))
        co_return;
    setUploading(false);
    // No value means the avatar was not changed: the page stays open with the old picture and the
    // user can try again.
    if (!saved)
        co_return;
    // Set before loadPicture(), which drops its result when the address differs from m_current.
    // The loading is not awaited, so the callback below need not wait for the picture.
    m_current = saved->toString();
    loadPicture(m_current);
    if (m_onChanged) {
        // The page closes only after the caller's task has finished. That is another wait, so the
        // page is checked once more before it is popped.
        auto done = m_onChanged();
        co_await std::move(done);
    }
    if (AppNavigator::isOpen(self))
        AppNavigator::of(self)->popPage(self);
}
