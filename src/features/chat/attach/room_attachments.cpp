/*
 * Connects the attachment tiles to the media senders. The photo, video and file tiles each start a
 * coroutine that obtains a path and hands it to a sender with the conversation's ids, while the
 * album tile opens a picker that calls back into sendFiles(). The photo and video tiles share
 * capture(), and single videos and those from the album share sendVideo(). This object goes away
 * with the room, so the coroutines hold a QPointer to it and test it after a wait before using
 * members.
 */
#include "features/chat/attach/room_attachments.h"

#include "core/sender/media_senders.h"
#include "features/chat/attach/attach_panel.h"
#include "features/chat/chat_icons.h"
#include "features/moments/media_picker_page.h"
#include "features/chat/attach/camera_capture_page.h"
#include "platform/camera_capture.h"
#include "platform/ui/open_file_dialog.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/line_icons.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QFuture>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace mobile {

// The room is the QObject parent and so deletes this object. It is kept as a QPointer as well,
// which reads as null once the room is gone.
RoomAttachments::RoomAttachments(qint64 convId, qint64 targetId, bool isGroup, std::function<qint64()> burnSeconds,
                                 QWidget *context)
    : QObject(context), m_convId(convId), m_targetId(targetId), m_isGroup(isGroup),
      m_burnSeconds(std::move(burnSeconds)), m_context(context)
{
}

// The callbacks hold a plain pointer to this object, so it has to live as long as the tiles can be
// tapped.
void RoomAttachments::addTiles(AttachPanel *panel, std::function<void()> onBurn, std::function<void()> onVoiceCall)
{
    qDebug().noquote() << "[AttachPanel] onVoiceCall is null? " << (onVoiceCall ? "false" : "true");
    panel->addItem(chatIcon(ChatIcon::Camera, 28, QColor(0x4C, 0xAF, 0x50)), QStringLiteral("拍照"),
                   [this] { detachedLogged(takePhoto(), "camera photo"); });
    panel->addItem(lineIcon(LineIcon::Image, 28, QColor(0x21, 0x96, 0xF3)), QStringLiteral("相册"),
                   [this] { detachedLogged(pickAlbum(), "album"); });
    panel->addItem(lineIcon(LineIcon::Video, 28, QColor(0xFF, 0x98, 0x00)), QStringLiteral("小视频"),
                   [this] { detachedLogged(recordVideo(), "video"); });
    panel->addItem(lineIcon(LineIcon::File, 28, QColor(0x9C, 0x27, 0xB0)), QStringLiteral("文件"),
                   [this] { detachedLogged(pickFile(), "file"); });
    panel->addItem(lineIcon(LineIcon::Flame, 28, QColor(0xF4, 0x43, 0x36)), QStringLiteral("阅后即焚"),
                   std::move(onBurn));
    // An empty onVoiceCall leaves the tile out. An empty onBurn still gives a tile, whose tap does
    // nothing because addItem() tests the callback before calling it.
    if (onVoiceCall)
        panel->addItem(lineIcon(LineIcon::Phone, 28, QColor(0x00, 0x96, 0x88)), QStringLiteral("语音通话"),
                       std::move(onVoiceCall));
}

QCoro::Task<std::optional<QString>> RoomAttachments::capture(int mode)
{
    // No room or no navigator gives the same nullopt as a closed page, so callers need one test.
    AppNavigator *nav = m_context ? AppNavigator::of(m_context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    auto *page = new CameraCapturePage(CameraCapturePage::Mode(mode), kPhotoQuality);
    auto shown = nav->pushForResult(page);
    const QVariant result = co_await std::move(shown);
    // A page closed without a file pops with an invalid QVariant, whose toString() is empty.
    const QString path = result.toString();
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<void> RoomAttachments::takePhoto()
{
    QPointer<RoomAttachments> self(this);
    std::optional<QString> photo;
    auto asking = CameraCapture::available();
    const bool camera = co_await std::move(asking);
    if (!self)
        co_return;
    if (camera) {
        auto take = capture(int(CameraCapturePage::Mode::Photo));
        photo = co_await std::move(take);
    } else {
        auto ask = OpenFileDialog::instance().getOpenPath(m_context, QStringLiteral("拍照"),
                                                          OpenFileDialog::imageFilter());
        const QString path = co_await std::move(ask);
        if (!path.isEmpty())
            photo = path;
    }
    // One test for both ways: photo is still empty after a closed camera page, a failed capture or
    // a cancelled dialog.
    if (!self || !photo)
        co_return;
    // Camera is named as the source for a file chosen in the dialog too, since both ways end here.
    auto send = ImageSender::sendPicked(m_convId, m_targetId, m_isGroup, *photo, m_burnSeconds(),
                                        ImageSender::PickedSource::Camera);
    co_await std::move(send);
}

QCoro::Task<void> RoomAttachments::pickAlbum()
{
    if (!m_context)
        co_return;
    QPointer<RoomAttachments> self(this);
    // push() below is not awaited, so this function has long returned when the pictures arrive.
    // The callback may also come after the room is gone, hence the QPointer instead of a plain
    // this.
    auto onPicked = [self](const QList<PickedMedia> &items) {
        if (!self)
            return;
        QStringList files;
        for (const PickedMedia &m : items)
            files << m.path;
        // The callback is an ordinary function and cannot co_await, so the batch runs on by
        // itself.
        detachedLogged(self->sendFiles(files), "album pictures");
    };
    auto *picker = new MediaPickerPage(onPicked, kAlbumMax, kAlbumMax, QStringLiteral("照片"));
    picker->setCountLimitText(QStringLiteral("最多只能选择 %1 张图片"));
    // Pictures and videos: each pick is sent by its extension, in the order picked.
    picker->setPickerFilter(OpenFileDialog::mediaFilter());
    picker->setVideoPlayBadge(false);
    AppNavigator::of(m_context)->push(picker);
}

QCoro::Task<void> RoomAttachments::recordVideo()
{
    QPointer<RoomAttachments> self(this);
    std::optional<QString> video;
    auto asking = CameraCapture::available();
    const bool camera = co_await std::move(asking);
    if (!self)
        co_return;
    if (camera) {
        auto record = capture(int(CameraCapturePage::Mode::Video));
        video = co_await std::move(record);
    } else {
        auto ask = OpenFileDialog::instance().getOpenPath(m_context, QStringLiteral("小视频"),
                                                          QStringLiteral("视频 (*.mp4 *.mov *.m4v *.3gp *.avi *.flv *.mkv)"));
        const QString path = co_await std::move(ask);
        if (!path.isEmpty())
            video = path;
    }
    // Nothing is sent after a cancel or a failed recording, both of which leave video empty.
    if (!self || !video)
        co_return;
    co_await sendVideo(*video);
}

// The path is taken by value: the coroutine goes on after its first wait, when a reference to the
// caller's string might no longer hold.
QCoro::Task<void> RoomAttachments::sendVideo(QString file)
{
    QPointer<RoomAttachments> self(this);
    // The name comes from the clock and ends in ".mp4" whatever the file's own extension: a .mov
    // sent at 1000000 ms is announced as 1000000.mp4.
    const QString name = QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".mp4");
    // The header is read off the UI thread.
    QFuture<QSize> probe = QtConcurrent::run(backgroundPool(), [file] { return VideoSender::announcedSize(file); });
    // The reading task holds its own copy of the path and does not need this object, so it can
    // finish after the room has closed; its result is then dropped by the test below.
    const QSize size = co_await probe;
    if (!self)
        co_return;
    auto send = VideoSender::sendAnnounced(m_convId, m_targetId, m_isGroup, file, m_burnSeconds(), name, size);
    co_await std::move(send);
}

QCoro::Task<void> RoomAttachments::pickFile()
{
    QPointer<RoomAttachments> self(this);
    auto ask = OpenFileDialog::instance().getOpenPath(m_context, QStringLiteral("文件"), QString());
    const QString path = co_await std::move(ask);
    if (!self || path.isEmpty())
        co_return;
    // An Android content address is not a path in the file system, so it is refused with a message
    // before it reaches FileSender.
    if (path.startsWith(QLatin1String("content://"))) {
        TopToast::show(m_context, QStringLiteral("无法读取文件"));
        co_return;
    }
    auto send = FileSender::send(m_convId, m_targetId, m_isGroup, path, m_burnSeconds());
    co_await std::move(send);
}

QCoro::Task<void> RoomAttachments::sendFiles(QStringList files)
{
    QPointer<RoomAttachments> self(this);
    for (const QString &file : files) {
        // Tested at the top of each round, which covers the waits of the round before; the files
        // left are dropped when the room closes.
        if (!self)
            co_return;
        // Each send is awaited before the next begins, so a video that takes long to probe is not
        // overtaken by the picture after it.
        if (VideoSender::isVideoName(file)) {
            co_await sendVideo(file);
        } else {
            // Throws for a picture that cannot be decoded, which ends the batch.
            auto send = ImageSender::sendPicked(m_convId, m_targetId, m_isGroup, file, m_burnSeconds(),
                                                ImageSender::PickedSource::Album);
            co_await std::move(send);
        }
    }
}

} // namespace mobile
