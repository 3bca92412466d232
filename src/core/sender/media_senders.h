#pragma once
// Senders of media messages: each stores the message at once with its local content and
// an upload indicator, then lets OssUploader upload the file and finish the message.
// Stickers need no upload and go out at once. In a group 0 is stored and sent as peer.
#include "core/sticker/sticker_models.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>
#include <optional>

class ImageSender
{
public:
    ImageSender() = delete;
    // Throws std::runtime_error, before storing anything, when the image cannot be decoded.
    static QCoro::Task<void> send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds);
    // Pasted bytes; a missing or non-positive size is read from the bytes.
    static QCoro::Task<void> sendBytes(qint64 convId, qint64 toUid, bool isGroup, QByteArray bytes, qint64 burnSeconds,
                                       QString fileName, int height = 0, int width = 0);

    // How a picture picked in the mobile chat room is announced and uploaded. Album: the
    // picture's own size is announced and a 1080-wide copy is uploaded. Camera: the copy's
    // size is announced and the photo itself is uploaded. Either way the picture's bytes sit
    // in ChatStore::localImageBytes while the upload runs, and the copy (written to the
    // private cache folder on a worker thread) is deleted when it ends.
    enum class PickedSource { Album, Camera };
    static constexpr int kPickedWidth = 1080;
    // Throws std::runtime_error, before storing anything, when the picture cannot be decoded.
    // Returns once the message is stored and its upload has started.
    static QCoro::Task<void> sendPicked(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds,
                                        PickedSource source);
    // The 1080-wide copy as PNG bytes under `dir`/<file name>_<ms>.jpg (smaller pictures are
    // enlarged); nothing when the picture cannot be decoded or written.
    static std::optional<QString> writePickedCopy(const QString &file, const QString &dir);
    // The size of that copy for a picture of `size`.
    static QSize pickedCopySize(QSize size);

    // "image/jpeg" for .jpg/.jpeg names, else "image/png".
    static QString contentTypeFor(const QString &fileName);
};

class VideoSender
{
public:
    VideoSender() = delete;
    static QCoro::Task<void> send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds);
    // The mobile chat room's form (小视频 and videos picked in the album): the message is
    // named `name` and shown at once with `size` (width and height); no cover and no
    // duration are sent. The video is compressed on a worker (VideoCompressor) and the copy
    // uploaded and announced with its own size, or the file itself with `size` when
    // compression yields none (fails, is unavailable, or is no smaller). Its progress covers
    // both steps.
    static QCoro::Task<void> sendAnnounced(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds,
                                           QString name, QSize size);
    // The announced size of a video: its header's as shown (turned upright), with 720 and
    // 1280 for a side it lacks.
    static QSize announcedSize(const QString &file);
    // Whether a picked file goes as a video (by its name, any case).
    static bool isVideoName(const QString &path);
};

class FileSender
{
public:
    FileSender() = delete;
    static QCoro::Task<void> send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds);
};

class VoiceSender
{
public:
    VoiceSender() = delete;
    // `durationSeconds`: the length the recorder measured; without it the file is probed.
    static QCoro::Task<void> send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds,
                                  std::optional<qint64> durationSeconds = std::nullopt);
    // Whole seconds of a clip, at least 1 (also when the length is unknown).
    static qint64 durationSeconds(std::optional<qint64> durationMs);
};

class StickerSender
{
public:
    StickerSender() = delete;
    static QCoro::Task<void> sendSticker(qint64 burnSeconds, qint64 convId, bool isGroup, StickerItem sticker,
                                         qint64 toUid);
};
