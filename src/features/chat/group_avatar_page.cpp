/*
 * Shows a group's avatar in a zoomable square on black and lets those with edit rights replace it.
 * m_current holds the address on show: loadAvatarBytes fetches it and switches between the picture
 * and the letter avatar. A change runs from the picker through a crop on a worker, the upload and
 * the group update, and only then is m_current replaced, the picture loaded again and the page
 * closed with true. After each wait the page may be gone, so every step that touches it first
 * checks a guarded pointer.
 */
#include "features/chat/group_avatar_page.h"

#include "core/api/api_client.h"
#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/media/plain_http.h"
#include "core/store/avatar_names.h"
#include "features/chat/avatar_picker_page.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_image_source.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_page.h"
#include "widgets/server_save.h"
#include "widgets/spinner.h"
#include "widgets/square_compress.h"
#include "utils/private_dir.h"
#include "widgets/top_toast.h"
#include "widgets/viewer/image_pager.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {

// Handed to the view as its largest zoom, counted against the cover scale.
constexpr qreal kMaxZoom = 5.0;

// Turns the exception of cropToSquare into an empty result, so the coroutine waiting for the
// worker only has to test an optional.
std::optional<QString> squareOf(const QString &file, const QString &folder)
{
    try {
        return GroupAvatarPage::cropToSquare(file, folder);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 群头像裁剪失败: ") + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace

QString GroupAvatarPage::cropToSquare(const QString &file, const QString &folder)
{
    // The leading :: picks the free function; without it the name would find this static member,
    // which does not take these arguments.
    return ::cropToSquare(file, folder, 100, QStringLiteral("_square.jpg"), QStringLiteral("jpg"));
}

GroupAvatarPage::GroupAvatarPage(const QString &avatar, qint64 groupId, bool canEdit, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_canEdit(canEdit), m_current(avatar)
{
    setObjectName(QStringLiteral("GroupAvatarPage"));
    MobileAppBar::Style style;
    style.background = Qt::black;
    style.foreground = Qt::white;
    auto *bar = new MobileAppBar(QStringLiteral("群头像"), style);
    QVBoxLayout *col = mobilepage::column(this, Qt::black, bar);

    m_area = new QWidget(this);
    m_image = new ZoomImageView(ZoomImageView::Anchor::Center, m_area);
    m_image->setMaxCoverFactor(kMaxZoom);
    m_image->setMinFitFactor(1.0);
    m_image->setDoubleClickZoom(false);
    connect(m_image, &ZoomImageView::wheelTurned, this, [this](int deltaY, Qt::KeyboardModifiers) {
        // A wheel notch is 120 units and zooms by a tenth: 240 gives 1.1² = 1.21 times the present
        // scale, -120 gives about 0.91. Without a scale yet the turn is ignored.
        if (const std::optional<qreal> now = m_image->scale())
            m_image->setScale(*now * std::pow(1.1, deltaY / 120.0));
    });
    // Hidden until loadAvatarBytes has a decoded picture; the letter avatar fills the place
    // meanwhile.
    m_image->hide();
    // Without a picture: the group's letter, as everywhere else.
    m_letter = new LetterAvatar(avatarname::group(groupId), 120, QString(), m_area);
    col->addWidget(m_area, 1);

    if (m_canEdit) {
        auto *foot = new QVBoxLayout;
        foot->setContentsMargins(40, 0, 40, 40);
        MobileButton::Style green;
        green.height = 48;
        m_change = new MobileButton(QStringLiteral("更换头像"), green, this);
        m_change->setObjectName(QStringLiteral("changeGroupAvatar"));
        connect(m_change, &MobileButton::clicked, this, [this] { changeAvatar(); });
        foot->addWidget(m_change);
        col->addLayout(foot);
    }
    m_veil = new QWidget(this);
    mobilepage::fill(m_veil, QColor(0, 0, 0, 89)); // black at 35 %
    auto *veilLay = new QVBoxLayout(m_veil);
    veilLay->addWidget(new Spinner(36, Qt::white, m_veil, 3), 0, Qt::AlignCenter);
    m_veil->hide();
    // Must stay last: the task starts running inside this call, and with an address that is not
    // http it gets as far as hiding and showing the widgets made above.
    loadAvatarBytes();
}

// isHidden() tells only whether the image itself was hidden, so the answer is right even before
// the page is on screen, when isVisible() would still be false.
bool GroupAvatarPage::hasPicture() const { return m_image->hasImage() && !m_image->isHidden(); }

void GroupAvatarPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const int side = m_area->width();
    // A square as wide as the area, centred in height: 400 by 600 puts it at y = 100.
    const QRect square(0, (m_area->height() - side) / 2, side, side);
    m_image->setGeometry(square);
    // 60 is half of the letter avatar's 120 pixels, which centres it in the square.
    m_letter->move(square.center() - QPoint(60, 60));
    // Starts below the app bar, so the bar is neither dimmed nor covered during an upload.
    m_veil->setGeometry(rect().adjusted(0, MobileAppBar::kHeight, 0, 0));
}

// Keeps the requested address in a local and compares it after the download, so a slow answer for
// an earlier address cannot replace the picture of a later one. Bytes that do not decode end like
// an unusable address: with the letter.
QCoro::Task<void> GroupAvatarPage::loadAvatarBytes()
{
    QPointer<GroupAvatarPage> self(this);
    const QString url = m_current;
    QImage picture;
    // The address as it is: anything but a full web address shows the letter avatar.
    if (plainhttp::isHttpUrl(url) && AvatarImageSource::instance()) {
        const QByteArray bytes = co_await AvatarImageSource::instance()->bytes(url);
        picture = QImage::fromData(bytes);
    }
    if (!self || m_current != url)
        co_return;
    if (picture.isNull()) {
        m_image->hide();
        m_letter->show();
        co_return;
    }
    m_image->setImage(picture);
    // The starting zoom is given relative to the fit scale: with a fit scale of 0.5 and a cover
    // scale of 1.0 the factor is 2, which fills the square and leaves no black bars.
    m_image->clearScale(m_image->coverScale().value_or(1.0) / m_image->fitScale().value_or(1.0));
    m_image->show();
    m_letter->hide();
}

// Keeps the flag, the veil and the button in step. The button exists only with edit rights, hence
// the null check.
void GroupAvatarPage::setUploading(bool on)
{
    m_uploading = on;
    m_veil->setVisible(on);
    m_veil->raise();
    if (m_change) {
        m_change->setText(on ? QStringLiteral("上传中...") : QStringLiteral("更换头像"));
        m_change->setEnabled(!on);
    }
}

void GroupAvatarPage::fail(const QString &message)
{
    setUploading(false);
    TopToast::show(this, message);
}

namespace {

// The picture's centre square uploaded and set as the group's avatar: its address. Runs to
// its end also once the page is gone.
QCoro::Task<serversave::Result> uploadGroupAvatar(qint64 groupId, QString file)
{
    // Noted before the first wait, to notice a change of account while the crop and the upload
    // run.
    const qint64 uid = AuthStore::instance().uid();
    // Decoding a camera picture takes longer than a frame: on a worker.
    // The square goes into the client's own temporary folder, never beside the user's
    // picture, and is removed once uploaded.
    auto squaring = QtConcurrent::run(backgroundPool(), squareOf, file, privatedir::temporary());
    const std::optional<QString> square = co_await std::move(squaring);
    if (!square)
        co_return serversave::Result::failed();
    auto upload = ApiClient::instance().uploadMedia(*square, QStringLiteral("image"));
    const std::optional<QString> url = co_await std::move(upload);
    // The user's own picture must survive, so the file is removed only when the crop wrote another
    // one. This happens before the result is looked at, so a failed upload leaves no square behind
    // either.
    if (*square != file)
        QFile::remove(*square);
    // Stops before the group update, which would otherwise go out under another account than the
    // one that picked the picture.
    if (AuthStore::instance().uid() != uid)
        co_return serversave::Result::signedOut();
    if (!url || url->isEmpty())
        co_return serversave::Result::failed();
    // Only an accepted change counts: a refusal keeps the old avatar and reports failure.
    auto update = GroupAdminApi::instance().updateAvatar(groupId, *url);
    const GroupAdminOutcome out = co_await std::move(update);
    if (out.accepted())
        co_return serversave::Result::done(*url);
    // The condition covers both tests: a Failed status without a toast text counts as signed out,
    // every other refusal as failed.
    co_return out.status == GroupAdminOutcome::Failed && out.toast.isEmpty() ? serversave::Result::signedOut()
                                                                             : serversave::Result::failed();
}

} // namespace

// Picker, upload and reload in sequence. m_uploading keeps a second run from starting during an
// upload, and each wait is followed by a check that the page is still open.
QCoro::Task<void> GroupAvatarPage::changeAvatar()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (m_uploading || !nav)
        co_return;
    QPointer<GroupAvatarPage> self(this);
    auto pick = nav->pushForResult(new AvatarPickerPage(QStringLiteral("选择头像")));
    const QVariant picked = co_await std::move(pick);
    // Leaving the picker without a choice brings an invalid or null value and changes nothing.
    if (!picked.isValid() || picked.isNull() || !AppNavigator::isOpen(self))
        co_return;
    setUploading(true);
    // A result of another type becomes an empty path and so ends in the same message as a file
    // that no longer exists.
    const QString file = picked.typeId() == QMetaType::QString ? picked.toString() : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        fail(QStringLiteral("无法读取图片"));
        co_return;
    }
    auto saving = serversave::run(this, {QStringLiteral("群头像"), QStringLiteral("上传失败")}, uploadGroupAvatar(m_groupId, file));
    const std::optional<QVariant> saved = co_await std::move(saving);
    if (!AppNavigator::isOpen(self))
        co_return;
    // No value means the change was not made: the veil goes, and m_current and the picture stay as
    // they were.
    if (!saved) {
        setUploading(false);
        co_return;
    }
    // Set before the reload, since loadAvatarBytes reads the address from here.
    m_current = saved->toString();
    auto load = loadAvatarBytes();
    co_await std::move(load);
    if (!AppNavigator::isOpen(self))
        co_return;
    setUploading(false);
    if (AppNavigator *n = AppNavigator::of(self)) {
        // Shown on the navigator, not on this page, because the page is popped right after and
        // would take the toast with it.
        TopToast::show(n, QStringLiteral("头像已更新"));
        n->popPage(self, true);
    }
}
