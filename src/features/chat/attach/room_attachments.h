#pragma once
// What the chat room's attachment tiles do: 拍照 and 小视频 take a photo or a clip on the
// camera page, 相册 and 文件 pick files; each goes through the media senders (the message
// shows at once, the upload runs on by itself). Without a camera the camera tiles open the
// file dialog instead.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace mobile {

class AttachPanel;

class RoomAttachments : public QObject
{
    Q_OBJECT
public:
    // `burnSeconds` is read at each send; `context` is the room (pages and dialogs open over it).
    RoomAttachments(qint64 convId, qint64 targetId, bool isGroup, std::function<qint64()> burnSeconds,
                    QWidget *context);

    static constexpr int kPhotoQuality = 70;
    static constexpr int kAlbumMax = 9;

    // Adds the tiles in order: 拍照, 相册, 小视频, 文件, 阅后即焚, and 语音通话 when
    // `onVoiceCall` is given.
    void addTiles(AttachPanel *panel, std::function<void()> onBurn, std::function<void()> onVoiceCall);

    QCoro::Task<void> takePhoto();
    QCoro::Task<void> pickAlbum();
    QCoro::Task<void> recordVideo();
    QCoro::Task<void> pickFile();
    // One after another in the given order, videos by their name; a file that cannot be
    // read ends the batch there.
    QCoro::Task<void> sendFiles(QStringList files);

private:
    QCoro::Task<void> sendVideo(QString file);
    // The camera page in `mode` (CameraCapturePage::Mode); the file made, if any.
    QCoro::Task<std::optional<QString>> capture(int mode);

    qint64 m_convId;
    qint64 m_targetId;
    bool m_isGroup;
    std::function<qint64()> m_burnSeconds;
    QPointer<QWidget> m_context;
};

} // namespace mobile
