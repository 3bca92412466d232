/*
 * Shows a group's avatar in a desktop popup and lets a permitted user replace it. The popup's body
 * holds the preview, which loads its picture asynchronously, and a button that starts a chain of
 * coroutines: pick a file, crop it on a worker thread, upload it, then set the returned address on
 * the group. The upload works on copied values and touches no widget, so the body may be destroyed
 * while it runs; code that resumes in a widget checks a QPointer before it uses a member.
 */
#include "features_desktop/group/group_avatar_popup_pc.h"

#include "core/api/api_client.h"
#include "core/api/group_admin_api.h"
#include "core/media/image_decoder.h"
#include "core/store/avatar_names.h"
#include "features_desktop/group/group_popup_util.h"
#include "widgets/server_save.h"
#include "platform/ui/open_file_dialog.h"
#include "widgets/letter_avatar.h"
#include "widgets/spinner.h"
#include "widgets/square_compress.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace {

// Carries the crop's outcome out of the worker thread as plain data. QtConcurrent passes on an
// exception not derived from QException as a QUnhandledException, which would hide the message, so
// the text travels in `error` and is raised again by the awaiting coroutine.
struct Cropped {
    QString path;
    QString error;
};

} // namespace

// Spinner and placeholder are placed by hand in the fixed square: (320 - 24) / 2 = 148 and (320 -
// 120) / 2 = 100. As child widgets they paint above what paintEvent() draws, so the placeholder
// has to be hidden for a picture to show.
GroupAvatarPreview::GroupAvatarPreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupAvatarPreview"));
    setFixedSize(kSide, kSide);
    m_spinner = new Spinner(24, QColor(0x07, 0xC1, 0x60), this, 2);
    m_spinner->move((kSide - 24) / 2, (kSide - 24) / 2);
    m_spinner->hide();
    m_placeholder = new LetterAvatar(QString(), 120, QString(), this);
    m_placeholder->move((kSide - 120) / 2, (kSide - 120) / 2);
}

void GroupAvatarPreview::setName(const QString &name) { m_placeholder->setName(name); }

QString GroupAvatarPreview::letter() const { return m_placeholder->letter(); }

void GroupAvatarPreview::setUrl(const QString &url)
{
    // Stored before load() starts, because a load compares its own address with this one to learn
    // whether it is still wanted.
    m_url = url;
    m_picture = QImage();
    // Only a full web address is loaded; a server path shows the placeholder.
    m_loading = LetterAvatar::isWebAddress(url);
    m_spinner->setVisible(m_loading);
    m_placeholder->setVisible(!m_loading);
    update();
    if (m_loading)
        load(url);
}

// The address is taken by value: the coroutine outlives the call in setUrl(), which drops the task
// and lets it run on.
QCoro::Task<void> GroupAvatarPreview::load(QString url)
{
    QPointer<GroupAvatarPreview> self(this);
    const qreal dpr = devicePixelRatioF();
    // Decoded in device pixels, so the picture stays sharp on scaled screens: at a ratio of 1.5
    // the 320 px side asks for 480 px. The same ratio is put on the image afterwards.
    auto task = ImageDecoder::instance().load(url, QSize(kSide, kSide) * dpr, ImageFit::Crop);
    QImage picture = co_await std::move(task);
    // The widget must be tested first, since m_url belongs to it. A different address means
    // setUrl() was called during the load; this result is dropped and the newer load sets the
    // state.
    if (!self || url != m_url)
        co_return;
    picture.setDevicePixelRatio(dpr);
    m_picture = std::move(picture);
    m_loading = false;
    m_spinner->hide();
    m_placeholder->setVisible(m_picture.isNull());
    update();
}

void GroupAvatarPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 16, 16);
    // The grey is filled before the null test, so it also lies behind the spinner and the
    // placeholder.
    p.fillPath(clip, QColor(0xF0, 0xF0, 0xF0));
    if (m_picture.isNull())
        return;
    p.setClipPath(clip);
    p.drawImage(rect(), m_picture);
}

GroupAvatarBodyPC::GroupAvatarBodyPC(qint64 groupId, bool mayEdit, const QString &avatarUrl, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_mayEdit(mayEdit)
{
    setObjectName(QStringLiteral("GroupAvatarBodyPC"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 24, 20, 20);
    col->setSpacing(16);
    m_preview = new GroupAvatarPreview(this);
    m_preview->setName(avatarname::group(groupId));
    m_preview->setUrl(avatarUrl);
    col->addWidget(m_preview, 0, Qt::AlignHCenter);
    if (mayEdit) {
        m_change = new QPushButton(QStringLiteral("更换头像"), this);
        m_change->setFixedSize(GroupAvatarPreview::kSide, 40);
        m_change->setCursor(Qt::PointingHandCursor);
        m_change->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:8px;"
                                               "font-size:14px;}QPushButton:pressed{background:#06AD56;}"
                                               "QPushButton:disabled{background:#8FDDB3;}"));
        connect(m_change, &QPushButton::clicked, this, [this] { pickAndUpload(); });
        col->addWidget(m_change, 0, Qt::AlignHCenter);
    } else {
        auto *note = new QLabel(QStringLiteral("仅群主/管理员可修改群头像"), this);
        note->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
        col->addWidget(note, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);

    // Created last, so it stacks above the preview and the button.
    m_veil = new BusyVeil(this);
}

void GroupAvatarBodyPC::setBusy(bool busy)
{
    m_busy = busy;
    m_veil->setBusy(busy);
    // Without the right to edit there is no button, and m_change stays null.
    if (m_change) {
        m_change->setEnabled(!busy);
        m_change->setText(busy ? QStringLiteral("上传中...") : QStringLiteral("更换头像"));
    }
}

QCoro::Task<QString> GroupAvatarBodyPC::cropToSquare(QString file, QString folder)
{
    const QString target = QDir(folder).filePath(QStringLiteral("avatar_square.png"));
    // The lambda captures copies and no widget, as it runs on a pool thread.
    QFuture<Cropped> work = QtConcurrent::run(backgroundPool(), [file, target] {
        try {
            return Cropped{cropSquarePng(file, target), {}};
        } catch (const std::exception &e) {
            return Cropped{{}, QString::fromUtf8(e.what())};
        }
    });
    const Cropped out = co_await work;
    if (!out.error.isEmpty())
        throw std::runtime_error(out.error.toStdString());
    co_return out.path;
}

namespace {

// The picture's centre square uploaded and set as the group's avatar; the square lives in a
// folder of its own, removed at the end whatever the outcome. Runs to its end also once the
// popup is gone.
QCoro::Task<serversave::Result> uploadAvatar(qint64 groupId, QString path)
{
    // Held in the coroutine's frame, so the folder outlasts each co_await below and the square is
    // still there while it is uploaded.
    const auto folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("group_avatar_XXXXXX")));
    try {
        if (!folder->isValid())
            throw std::runtime_error(folder->errorString().toStdString());
        auto crop = GroupAvatarBodyPC::cropToSquare(path, folder->path());
        const QString square = co_await std::move(crop);
        auto upload = ApiClient::instance().uploadMedia(square, QStringLiteral("image"));
        const std::optional<QString> url = co_await std::move(upload);
        if (!url || url->isEmpty())
            co_return serversave::Result::failed();
        auto update = GroupAdminApi::instance().updateAvatar(groupId, *url);
        const GroupAdminOutcome out = co_await std::move(update);
        // Three outcomes: accepted is done; refused with a text is a failure showing that text;
        // refused without a text is reported as signed out.
        if (out.accepted())
            co_return serversave::Result::done(out.toast);
        co_return out.toast.isEmpty() ? serversave::Result::signedOut() : serversave::Result::failed(out.toast);
    } catch (const std::exception &e) {
        co_return serversave::Result::failed(QStringLiteral("上传失败: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

QCoro::Task<void> GroupAvatarBodyPC::pickAndUpload()
{
    if (!m_mayEdit || m_busy)
        co_return;
    QPointer<GroupAvatarBodyPC> self(this);
    const qint64 groupId = m_groupId;
    auto pick = OpenFileDialog::instance().getOpenPath(this, QStringLiteral("选择图片"),
                                                       QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp)"));
    const QString path = co_await std::move(pick);
    if (!self || path.isEmpty())
        co_return;
    // Catches a folder or a file that has vanished since it was picked, before the body turns
    // busy.
    if (!QFileInfo(path).isFile()) {
        TopToast::show(this, QStringLiteral("无法读取图片"));
        co_return;
    }
    setBusy(true);
    auto saving = serversave::run(this, {QStringLiteral("群头像"), QStringLiteral("上传失败")}, uploadAvatar(groupId, path));
    const std::optional<QVariant> saved = co_await std::move(saving);
    // The upload may end after the popup was closed; then there is nothing left to reset or close.
    if (!self || !grouppopup::isShown(this))
        co_return;
    setBusy(false);
    // No value means the avatar was not saved: the popup stays open with its button enabled again.
    if (!saved)
        co_return;
    if (const QString done = saved->toString(); !done.isEmpty())
        TopToast::show(this, done);
    grouppopup::close(this, true);
}

QCoro::Task<bool> GroupAvatarPopupPC::show(QWidget *context, QString avatarUrl, qint64 groupId, bool mayEdit)
{
    auto popup = DesktopPopup::show(context, new GroupAvatarBodyPC(groupId, mayEdit, avatarUrl), QStringLiteral("群头像"),
                                    grouppopup::sized(520, 620, 520, 680));
    const QVariant result = co_await std::move(popup);
    // A popup closed without a value yields an invalid QVariant, which toBool() reads as false.
    co_return result.toBool();
}
