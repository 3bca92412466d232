/*
 * Sends images, videos, files, voice messages and stickers, with the local copy stored before
 * anything leaves the machine. A send draws a message id, stores a payload through ChatStore and
 * stops if localcopy::stored answers false. Most paths then hand the file to OssUploader::upload,
 * which finishes or fails the message; sendBytes uploads and sends over the socket itself, and
 * stickers go out without an upload. The message id ties together the stored message, its upload,
 * its cancellation and the image bytes held in memory. For groups the peer is 0 throughout.
 */
#include "core/sender/media_senders.h"

#include "core/api/oss_uploader.h"
#include "core/audio/audio_manager.h"
#include "core/auth/auth_store.h"
#include "core/sender/local_copy.h"
#include "core/sender/media_payloads.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "utils/image_dimensions.h"
#include "core/models/msg_id_generator.h"
#include "core/db/message_dao.h"
#include "platform/video_compressor.h"

#include "core/audio/media_probe.h"
#include "utils/private_dir.h"
#include "utils/background_pool.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QSaveFile>
#include <stdexcept>

namespace {

// Sender and id are drawn together and kept for the whole send, so it goes on under one uid even
// if the signed-in user changes while it awaits.
struct NewMessage {
    qint64 uid;
    QString msgId;
};

NewMessage newMessage()
{
    const qint64 uid = AuthStore::instance().uid();
    return {uid, MsgIdGenerator::generate(uid)};
}

// The share of a compressed video's progress that its compression takes; the upload fills
// the rest.
constexpr double kCompressionShare = 0.5;

// Takes extra by value, so a temporary can be passed straight in and moved on; a burnSeconds of 0
// adds no key.
Json withBurn(Json extra, qint64 burnSeconds)
{
    MediaPayloads::addBurn(extra, burnSeconds);
    return extra;
}

// Stores the message, then uploads the file; the uploader finishes or fails the message.
// A message that cannot be stored is neither uploaded nor sent.
QCoro::Task<void> storeAndUpload(qint64 convId, qint64 toUid, bool isGroup, QString file, QString type, Json local,
                                 Json extra)
{
    const NewMessage m = newMessage();
    const qint64 peer = isGroup ? 0 : toUid;
    auto stored = ChatStore::instance().addLocalMessage(std::move(local), convId, m.uid, m.msgId, type, peer);
    if (!co_await localcopy::stored(std::move(stored)))
        co_return;
    auto upload = OssUploader::upload(convId, std::move(extra), file, peer, isGroup, m.msgId, type);
    co_await std::move(upload);
}

} // namespace

// Goes by the ending of the name, in either case: "A.JPG" gives image/jpeg, and a name without an
// ending gives image/png.
QString ImageSender::contentTypeFor(const QString &fileName)
{
    const QString lower = fileName.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ? QStringLiteral("image/jpeg")
                                                                                           : QStringLiteral("image/png");
}

QCoro::Task<void> ImageSender::send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds)
{
    // Asking the reader for the size can spare decoding the whole file; only a missing or empty
    // size leads to a full read.
    QImageReader reader(file);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        const QImage image = reader.read();
        // Thrown before an id is drawn or anything is stored, so a file that cannot be decoded
        // leaves no message behind. The caller sees the exception when it awaits the task.
        if (image.isNull())
            throw std::runtime_error("图片无法解码");
        size = image.size();
    }
    const QString name = OssUploader::baseName(file);
    Json local = MediaPayloads::localImage(file, name, size.width(), size.height());
    Json extra = withBurn(Json{{"width", size.width()}, {"height", size.height()}}, burnSeconds);
    auto task = storeAndUpload(convId, toUid, isGroup, file, QStringLiteral("image"), std::move(local), std::move(extra));
    co_await std::move(task);
}

QCoro::Task<void> ImageSender::sendBytes(qint64 convId, qint64 toUid, bool isGroup, QByteArray bytes,
                                         qint64 burnSeconds, QString fileName, int height, int width)
{
    // Drawn before the payload is built, because the stored "content" contains the id.
    const NewMessage m = newMessage();
    // If either side is below 1, both are measured again, so a single known side is not kept. The
    // full decode is the fallback. Unlike in send, bytes that cannot be decoded do not stop the
    // message: its size becomes 0 × 0.
    if (width < 1 || height < 1) {
        QSize size = ImageDimensions::fromBytes(bytes).value_or(QSize());
        if (!size.isValid())
            size = QImage::fromData(bytes).size();
        width = std::max(0, size.width());
        height = std::max(0, size.height());
    }
    const qint64 peer = isGroup ? 0 : toUid;
    const QString contentType = contentTypeFor(fileName);
    Json local = MediaPayloads::localImage(QStringLiteral("memory://") + m.msgId, fileName, width, height);
    auto stored = ChatStore::instance().addLocalMessage(std::move(local), convId, m.uid, m.msgId,
                                                        QStringLiteral("image"), peer);
    if (!co_await localcopy::stored(std::move(stored)))
        co_return;
    // This upload yields just a URL, or nothing on failure. Marking the failure, replacing the
    // local content and sending the message are therefore done here, where the other image paths
    // leave them to OssUploader::upload.
    auto upload = OssUploader::uploadSmallBytes(bytes, contentType, convId, fileName, m.msgId);
    const std::optional<QString> url = co_await std::move(upload);
    if (!url) {
        ChatStore::instance().markUploadFail(convId, m.msgId);
        co_return;
    }
    const qint64 size = bytes.size();
    // The stored message gets its URL before the peer is told, and a false answer ends the send. A
    // burnSeconds of 0 or less is passed as nullopt, in line with addBurn, which then leaves the
    // key out.
    auto replace = ChatStore::instance().replaceLocalFileUrl(
        convId, m.msgId, *url, fileName, size, burnSeconds > 0 ? std::optional<qint64>(burnSeconds) : std::nullopt);
    if (!co_await std::move(replace))
        co_return; // deleted meanwhile, or its user signed out
    WSClient::instance().sendMessage(isGroup, Json{{"convId", convId},
                            {"toUid", peer},
                            {"fromUid", m.uid},
                            {"msgType", "image"},
                            {"msgId", json::toStd(m.msgId)},
                            {"payload", MediaPayloads::sentPastedImage(*url, fileName, size, width, height, burnSeconds)}});
}

QSize ImageSender::pickedCopySize(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    // Scales the height by the same ratio as the width, which keeps the shape: with a kPickedWidth
    // of 1000, 4000 × 3000 would become 1000 × 750. The floor of 1 keeps a very wide strip from
    // rounding to a height of 0, which would be an empty image.
    return {kPickedWidth, std::max(1, qRound(double(size.height()) * kPickedWidth / size.width()))};
}

// sendPicked runs this on the background pool, so it must keep to its arguments and touch no store
// or widget. nullopt covers every failure: an unreadable image, no directory, or a failed write.
std::optional<QString> ImageSender::writePickedCopy(const QString &file, const QString &dir)
{
    QImageReader reader(file);
    // Applies the orientation noted in the file, so the target size below is worked out from the
    // upright image.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    const QSize target = pickedCopySize(image.size());
    if (image.isNull() || !target.isValid() || dir.isEmpty())
        return std::nullopt;
    const QImage scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString path = dir + u'/' + QFileInfo(file).fileName() + u'_'
                         + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".jpg");
    // QSaveFile writes to a temporary file and renames it in commit, so a failed save leaves no
    // partial copy under path.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !scaled.save(&out, "PNG") || !out.commit())
        return std::nullopt;
    return path;
}

QCoro::Task<void> ImageSender::sendPicked(qint64 convId, qint64 toUid, bool isGroup, QString file,
                                          qint64 burnSeconds, PickedSource source)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // The reader reports the size as stored, before any turn: a photo stored as 4000 × 3000 with a
    // quarter turn is seen as 3000 × 4000. The Rotate90 bit is also set in Rotate270, so both
    // quarter turns swap the sides, while mirroring and a half turn do not.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    // A header without a size, or one of 0 × 0, is decoded to be sure.
    if (!size.isValid() || size.isEmpty()) {
        // read applies the turn itself, so the size of its result needs no swap.
        const QImage image = reader.read();
        if (image.isNull() || image.size().isEmpty())
            throw std::runtime_error("图片无法解码");
        size = image.size();
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("图片无法读取");
    const QByteArray bytes = in.readAll();
    const QSize announced = source == PickedSource::Camera ? pickedCopySize(size) : size;

    const NewMessage m = newMessage();
    const qint64 peer = isGroup ? 0 : toUid;
    ChatStore &store = ChatStore::instance();
    // Inserted before the message is added, so that anything reacting to the new message already
    // finds the bytes under its id. A failed store takes them out again below.
    store.localImageBytes().insert(m.msgId, bytes);
    Json local = MediaPayloads::localImage(file, OssUploader::baseName(file), announced.width(), announced.height());
    auto stored = store.addLocalMessage(std::move(local), convId, m.uid, m.msgId, QStringLiteral("image"), peer);
    if (!co_await localcopy::stored(std::move(stored))) {
        ChatStore::instance().localImageBytes().remove(m.msgId);
        co_return;
    }

    QString uploadFile = file;
    QString copy;
    // If the copy cannot be written, uploadFile stays the picked file and the send goes on with
    // that. copy stays empty then, which tells the cleanup that there is nothing to delete.
    if (source == PickedSource::Album) {
        const QString dir = privatedir::temporary();
        QFuture<std::optional<QString>> work = QtConcurrent::run(backgroundPool(), [file, dir] { return writePickedCopy(file, dir); });
        const std::optional<QString> written = co_await work;
        if (written)
            uploadFile = copy = *written;
    }
    Json extra = withBurn(Json{{"width", announced.width()}, {"height", announced.height()}}, burnSeconds);
    // The upload runs on by itself; its end drops the bytes and the copy.
    [](qint64 convId, Json extra, QString uploadFile, qint64 peer, bool isGroup, QString msgId,
       QString copy) -> QCoro::Task<void> {
        // Everything comes in as a parameter because parameters are copied into the coroutine's
        // frame, while captures would be gone with the temporary lambda after the first
        // suspension. The task is not awaited, so sendPicked returns without waiting for the
        // upload.
        auto upload = OssUploader::upload(convId, std::move(extra), uploadFile, peer, isGroup, msgId,
                                          QStringLiteral("image"));
        co_await std::move(upload);
        ChatStore::instance().localImageBytes().remove(msgId);
        if (!copy.isEmpty())
            QFile::remove(copy);
    }(convId, std::move(extra), uploadFile, peer, isGroup, m.msgId, copy);
}

bool VideoSender::isVideoName(const QString &path)
{
    // Judged by the name alone, in either case; the file is not opened.
    static const char *const kExt[] = {".mp4", ".mov", ".m4v", ".3gp", ".avi", ".flv", ".mkv"};
    const QString lower = path.toLower();
    for (const char *e : kExt)
        if (lower.endsWith(QLatin1String(e)))
            return true;
    return false;
}

QSize VideoSender::announcedSize(const QString &file)
{
    // Each side falls back by itself: no probe result gives 720 × 1280, and 640 × 0 gives 640 ×
    // 1280. Neither side of the result is ever 0.
    const QSize s = MediaProbe::videoSize(file).value_or(QSize(0, 0));
    return {s.width() > 0 ? s.width() : 720, s.height() > 0 ? s.height() : 1280};
}

QCoro::Task<void> VideoSender::sendAnnounced(qint64 convId, qint64 toUid, bool isGroup, QString file,
                                             qint64 burnSeconds, QString name, QSize size)
{
    // Shown at once from the file as it was recorded or picked.
    const qint64 length = QFileInfo(file).size();
    Json local = MediaPayloads::localVideo(file, name, length);
    // localVideo fills in placeholders for these. Here cover and duration are left out, and the
    // size is the one the caller passed.
    local.erase("cover");
    local.erase("duration");
    local["width"] = size.width();
    local["height"] = size.height();
    const NewMessage m = newMessage();
    const qint64 peer = isGroup ? 0 : toUid;
    ChatStore &store = ChatStore::instance();
    auto stored = store.addLocalMessage(std::move(local), convId, m.uid, m.msgId, QStringLiteral("video"), peer);
    if (!co_await localcopy::stored(std::move(stored)))
        co_return;

    // Then the smaller copy, or the file itself when compression yields none.
    VideoCompressor::CancelFlag cancel;
    // Registered before compression starts, so that a cancel during it reaches the flag handed to
    // compress. finishPreparation below closes this stage.
    OssUploader::prepare(m.msgId, kCompressionShare, [cancel] { cancel.cancel(); });
    const QString dir = privatedir::temporary();
    // Named after the message id, so two sends of the same video do not write to one file. Without
    // a temporary directory the path stays empty and compression is skipped.
    const QString copy = dir.isEmpty() ? QString() : dir + u'/' + m.msgId + QStringLiteral("_compressed.mp4");
    bool compressed = false;
    if (!copy.isEmpty()) {
        // Scales compression into the first half of the bar: 0.6 is shown as 0.3. The id and
        // convId are captured by value, so a report does not depend on this function's locals.
        const auto progress = [convId, msgId = m.msgId](double p) {
            // A report still on its way when "取消上传" marked the message failed changes nothing.
            if (!OssUploader::isCancelled(msgId))
                ChatStore::instance().updateUploadProgress(convId, msgId, p * kCompressionShare);
        };
        auto work = VideoCompressor::compress(file, copy, {}, progress, cancel);
        compressed = (co_await std::move(work)).ok();
    }
    // Announced as what goes up: the copy is scaled down, and upright where the file was
    // stored turned.
    QSize sent = size;
    if (compressed) {
        QFuture<QSize> probe = QtConcurrent::run(backgroundPool(), [copy] { return announcedSize(copy); });
        sent = co_await probe;
    }
    // Cancelled meanwhile ("取消上传" marked it failed), deleted, or its user signed out:
    // nothing goes up.
    bool wanted = !OssUploader::isCancelled(m.msgId) && AuthStore::instance().uid() == m.uid;
    // Checked after the last await before the upload, since any of this can change during a
    // suspension. The && skips the database read once the send is known to be unwanted, and a
    // failed read counts as unwanted too.
    try {
        wanted = wanted && MessageDAO().findByMsgId(m.msgId).has_value();
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 读取待上传的视频消息失败:" << e.what();
        wanted = false;
    }
    // Called for both outcomes, ahead of the early return, so a preparation that leads to no
    // upload is closed as well.
    OssUploader::finishPreparation(m.msgId, wanted);
    if (!wanted) {
        // The path may be empty or the copy never written; remove then merely returns false.
        QFile::remove(copy);
        co_return;
    }
    const QString upload = compressed ? copy : file;
    // The size is read from the file that goes up, so for a compressed video it differs from the
    // length stored with the local message.
    Json extra = withBurn(Json{{"name", json::toStd(name)}, {"size", QFileInfo(upload).size()},
                               {"width", sent.width()}, {"height", sent.height()}},
                          burnSeconds);
    auto task = OssUploader::upload(convId, std::move(extra), upload, peer, isGroup, m.msgId, QStringLiteral("video"));
    co_await std::move(task);
    if (compressed)
        QFile::remove(copy);
}

// Unlike sendAnnounced, this neither compresses nor probes: the file goes up as it is, announced
// with the fixed 640 × 480 and a duration of 0.
QCoro::Task<void> VideoSender::send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds)
{
    const QString name = OssUploader::baseName(file);
    const qint64 size = QFileInfo(file).size();
    Json local = MediaPayloads::localVideo(file, name, size);
    Json extra = withBurn(Json{{"name", json::toStd(name)}, {"size", size}, {"cover", nullptr}, {"width", 640},
                               {"height", 480}, {"duration", 0}},
                          burnSeconds);
    auto task = storeAndUpload(convId, toUid, isGroup, file, QStringLiteral("video"), std::move(local), std::move(extra));
    co_await std::move(task);
}

QCoro::Task<void> FileSender::send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds)
{
    // Name and size are read once, so the stored payload and the upload's extra agree.
    const QString name = OssUploader::baseName(file);
    const qint64 size = QFileInfo(file).size();
    Json local = MediaPayloads::localFile(file, name, size);
    Json extra = withBurn(Json{{"name", json::toStd(name)}, {"size", size}}, burnSeconds);
    auto task = storeAndUpload(convId, toUid, isGroup, file, QStringLiteral("file"), std::move(local), std::move(extra));
    co_await std::move(task);
}

qint64 VoiceSender::durationSeconds(std::optional<qint64> durationMs)
{
    // Whole seconds, rounded down but at least 1: 2900 ms gives 2, 400 ms gives 1, and so does an
    // unknown length.
    const qint64 seconds = durationMs ? *durationMs / 1000 : 0;
    return seconds > 0 ? seconds : 1;
}

QCoro::Task<void> VoiceSender::send(qint64 convId, qint64 toUid, bool isGroup, QString file, qint64 burnSeconds,
                                    std::optional<qint64> recorded)
{
    // recorded is already in seconds, unlike the milliseconds that durationSeconds takes. A given
    // length spares the probe of the file, and 0 or less is raised to 1.
    qint64 seconds = std::max<qint64>(1, recorded.value_or(0));
    if (!recorded) {
        auto probe = AudioManager::getFileDuration(file);
        seconds = durationSeconds(co_await std::move(probe));
    }
    Json local = MediaPayloads::localVoice(file, seconds);
    Json extra = withBurn(Json{{"duration", seconds}, {"size", QFileInfo(file).size()}}, burnSeconds);
    auto task = storeAndUpload(convId, toUid, isGroup, file, QStringLiteral("voice"), std::move(local), std::move(extra));
    co_await std::move(task);
}

QCoro::Task<void> StickerSender::sendSticker(qint64 burnSeconds, qint64 convId, bool isGroup, StickerItem sticker,
                                             qint64 toUid)
{
    const NewMessage m = newMessage();
    const qint64 peer = isGroup ? 0 : toUid;
    // With nothing to upload, one payload serves as both the stored copy and the sent one, so
    // burnSeconds is added before either use.
    Json payload = sticker.toPayload();
    MediaPayloads::addBurn(payload, burnSeconds);
    // The payload is passed without a move because it is needed again for the socket message
    // below.
    auto stored = ChatStore::instance().addLocalMessage(payload, convId, m.uid, m.msgId, QStringLiteral("sticker"), peer);
    if (!co_await localcopy::stored(std::move(stored)))
        co_return;
    WSClient::instance().sendMessage(isGroup, Json{{"convId", convId},
                            {"fromUid", m.uid},
                            {"toUid", peer},
                            {"msgType", "sticker"},
                            {"msgId", json::toStd(m.msgId)},
                            {"payload", payload}});
}
