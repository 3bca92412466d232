#pragma once
// Senders of media messages: each stores the message at once with its local content and
// an upload indicator, then lets OssUploader upload the file and finish the message.
// Stickers need no upload and go out at once. In a group 0 is stored and sent as peer.
#include "core/sticker/sticker_models.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

class ImageSender
{
public:
    ImageSender() = delete;
    // Throws std::runtime_error, before storing anything, when the image cannot be decoded.
    static QCoro::Task<void> send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds);
    // Pasted bytes; a missing or non-positive size is read from the bytes.
    static QCoro::Task<void> sendBytes(qint64 convId, qint64 toUid, bool isGroup, QByteArray bytes, qint64 burnSeconds,
                                       QString fileName, int height = 0, int width = 0);
    // "image/jpeg" for .jpg/.jpeg names, else "image/png".
    static QString contentTypeFor(const QString &fileName);
};

class VideoSender
{
public:
    VideoSender() = delete;
    static QCoro::Task<void> send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds);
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
    static QCoro::Task<void> send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds);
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
