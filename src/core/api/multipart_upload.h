#pragma once
// The multipart upload of one file to the object store behind the server: init, the parts
// (each streamed from the file while it is sent, a few in flight, each tried a few times),
// complete, and abort. The chat's uploader and the moments' uploader run this one engine
// with their own rules.
#include "core/api/api_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The server's identity of a multipart upload.
struct MultipartIds {
    QString uploadId;
    QString objectName;
};

struct MultipartRules {
    qint64 partSize = 0;
    int partsInFlight = 4;
    int attemptsPerPart = 3;
    int retryDelayMs = 300;
    // Replies count only with HTTP 200 and "code" 200, an empty etag or URL fails, and the
    // init's numeric "maxSize" must hold the file. Otherwise only "data" is read.
    bool strictReplies = false;
    // The completion lists the parts by ascending number, each number as text; otherwise
    // in the order they finished, numbers as integers.
    bool sortedTextPartNumbers = false;
    // A run whose parts fail or that is cancelled after its init aborts the upload on the
    // server itself.
    bool abortWhenFailed = false;
    int abortTimeoutMs = -1; // -1: the client's default
};

class MultipartUpload
{
public:
    MultipartUpload() = delete;

    struct Hooks {
        std::function<void(const MultipartIds &)> started; // after an accepted init
        std::function<bool()> cancelled;                   // asked besides the token
        std::function<void(double)> progress;              // bytes sent / length, as parts finish
    };

    // Uploads `length` bytes of `file` as the server's media `type`: the completion's URL as
    // the server wrote it, or nothing. A failing init or complete request raises its
    // ApiError; a failing part never raises. `token` cancels every part request.
    static QCoro::Task<std::optional<QString>> run(QString file, qint64 length, QString type, MultipartRules rules,
                                                   std::shared_ptr<ApiCancelToken> token, Hooks hooks);
    // POST "/upload/multipart/abort"; failures are only logged.
    static QCoro::Task<void> abort(MultipartIds ids, int timeoutMs = -1);

    // "/upload/multipart/complete" with the server's ids percent-encoded into the query.
    static QString completePath(const QString &uploadId, const QString &objectName);
    // The file name of a path, with "/" or "\" as separator.
    static QString baseName(const QString &path);

private:
    struct Run;
    static QCoro::Task<void> worker(std::shared_ptr<Run> run);
    static QCoro::Task<bool> sendPart(std::shared_ptr<Run> run, int index);
    static Json completionBody(const Run &run);
};
