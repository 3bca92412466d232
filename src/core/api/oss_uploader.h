#pragma once
// Uploads the file of a media message to the object store behind the server, then
// finishes the message: its payload takes the URL and its frame goes out on the link.
// Files up to 4 MiB go in one request; larger ones in 4 MiB parts, four in flight, through
// the shared multipart engine (core/api/multipart_upload.h).
#include "utils/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class OssUploader
{
public:
    OssUploader() = delete;

    static constexpr qint64 kMultipartThreshold = 4194304; // larger files go in parts
    static constexpr qint64 kPartSize = 4194304;
    static constexpr int kPartsInFlight = 4;
    static constexpr int kAttemptsPerPart = 3;
    static constexpr int kRetryDelayMs = 300;

    // Uploads `file` of the locally stored message `msgId`; on success the stored message
    // becomes "sent" with the URL and its frame is sent, otherwise it is marked failed.
    // `extra` holds the members the sender prepared ("name", "size", "width", "height",
    // "duration", "cover", "burnSeconds").
    static QCoro::Task<void> upload(qint64 convId, Json extra, QString file, qint64 toUid, bool isGroup, QString msgId,
                                    QString type);
    // Aborts every request of that message's upload (and the multipart upload on the server),
    // or the work that prepares its file (see prepare).
    static QCoro::Task<void> cancelUpload(QString msgId);
    // cancelUpload without waiting, when the message's upload or preparation is running
    // (its message is being deleted); nothing otherwise.
    static void cancelIfRunning(const QString &msgId);
    // The message's file is being prepared (a video compressed) before its upload: the
    // preparation shows as the first `share` of the message's progress (the upload fills the
    // rest), and cancelUpload runs `cancel` while it lasts. finishPreparation ends it;
    // without an upload to follow, the share is forgotten too.
    static void prepare(const QString &msgId, double share, std::function<void()> cancel);
    static void finishPreparation(const QString &msgId, bool uploadFollows);
    // The messages whose upload (or its preparation) is running.
    static QStringList runningIds();
    // Whether cancelUpload was called for the message since its last upload began.
    static bool isCancelled(const QString &msgId);
    // Uploads image bytes held in memory; the URL, or nothing on failure.
    static QCoro::Task<std::optional<QString>> uploadSmallBytes(QByteArray bytes, QString contentType, qint64 convId,
                                                                QString fileName, QString msgId);

    // "/upload/multipart/complete" with the server's ids percent-encoded into the query.
    static QString completePath(const QString &uploadId, const QString &objectName);
    // The file name of a path, with "/" or "\" as separator.
    static QString baseName(const QString &path);

private:
    struct Upload;
    static QCoro::Task<std::optional<QString>> _uploadSmall(std::shared_ptr<Upload> up);
    static QCoro::Task<std::optional<QString>> _uploadMultipart(std::shared_ptr<Upload> up);
};
