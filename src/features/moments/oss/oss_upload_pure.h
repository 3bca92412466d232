#pragma once
// Uploads one local file of the moments pages (a picture or the video of a new moment, a
// cover picture) to the object store behind the server and returns its address. It knows
// nothing of chat messages. Uploads are registered by an object key chosen by the caller;
// a new upload under a key cancels the one running under it.
#include "core/api/multipart_upload.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class OssUploadPure
{
public:
    OssUploadPure() = delete;

    static constexpr qint64 kMultipartThreshold = 5242880; // larger files go in parts
    static constexpr qint64 kPartSize = 2097152;
    static constexpr int kPartsInFlight = 4;
    static constexpr int kAttemptsPerPart = 3;
    static constexpr int kRetryDelayMs = 300;

    using Progress = std::function<void(double)>; // 0.0 to 1.0

    // The address, or nothing when the upload did not succeed (refused, failed, cancelled).
    // A missing file, or an init or completion request that fails on the way, raises
    // (std::exception) after the key's registrations are gone.
    static QCoro::Task<std::optional<QString>> upload(QString file, QString objectKey, QString type,
                                                      Progress onProgress = {});
    // Cancels the upload under the key and aborts its multipart upload on the server;
    // finishes when the abort request has ended.
    static QCoro::Task<void> cancel(QString objectKey);

    // The object keys of the callers.
    static QString imageKey(int index) { return QStringLiteral("moment_img_") + QString::number(index); }
    static QString videoKey() { return QStringLiteral("moment_video"); }
    static QString coverKey(qint64 ms) { return QStringLiteral("moment_cover_") + QString::number(ms); }

    // The engine's rules for these uploads.
    static MultipartRules rules();
    // Whether an upload is registered under the key (tests).
    static bool isRegistered(const QString &objectKey);
};
