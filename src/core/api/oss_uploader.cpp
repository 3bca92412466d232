/*
 * Takes a media message from its local file to a sent frame. The upload method picks one direct
 * request or the multipart engine by file size, then either marks the message failed or stores the
 * URL and hands the frame to the link. The maps below, keyed by message id, connect that running
 * work with cancelUpload, which may come at any wait in between. A preparation may come first:
 * prepare reserves its share of the progress and finishPreparation ends it before the upload
 * starts. Errors of the transfer are logged and turned into an empty result, so upload sees a
 * missing URL rather than an exception.
 */
#include "core/api/oss_uploader.h"

#include "core/api/api_client.h"
#include "core/api/multipart_upload.h"
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/media/global_image_cache.h"
#include "core/sender/media_payloads.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "utils/logged_task.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>

namespace {

// Per message id, while its upload runs (and, after a failure, until it is retried or
// cancelled): the cancel token of its requests and the server's multipart identity.
QHash<QString, std::shared_ptr<ApiCancelToken>> s_cancelTokens;
QHash<QString, MultipartIds> s_multipartInfo;
// Marked by cancelUpload. A new prepare or upload of the same message removes the mark, as does
// the end of a transfer.
QSet<QString> s_cancelled;
// Messages whose file is prepared first: the share of the progress the preparation takes,
// and how to stop it.
QHash<QString, double> s_progressFrom;
QHash<QString, std::function<void()>> s_preparing;

const QString kMultipartType = QStringLiteral("multipart/form-data");

// Maps the upload's own 0 to 1 onto what the preparation left: with a share of 0.3, an upload at
// 0.5 shows as 0.3 + 0.5 * 0.7 = 0.65. Errors stay here because callers run this inside the
// transfer, where a throw would turn a good reply into a failure.
void reportProgress(qint64 convId, const QString &msgId, double progress)
{
    const double from = s_progressFrom.value(msgId, 0.0);
    try {
        ChatStore::instance().updateUploadProgress(convId, msgId, from + progress * (1.0 - from));
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 上传进度更新失败:" << e.what();
    }
}

// The server may answer with a path on itself.
std::optional<QString> resolvedUrl(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    if (url.startsWith(u'/'))
        return ServerConfig::baseUrl + url;
    return url;
}

// A direct upload's reply: "code" 200 and "data"."success" true with a URL.
std::optional<QString> directResult(const ApiResponse &r, qint64 convId, const QString &msgId)
{
    const Json data = r.data();
    // Compared with a JSON true, so a missing member, the number 1 or the text "true" does not
    // count as success.
    if (r.code() != 200 || !data.is_object() || data.value("success", Json()) != Json(true))
        return std::nullopt;
    reportProgress(convId, msgId, 1.0);
    return resolvedUrl(json::str(data, "url"));
}

ApiClient::Progress progressTo(qint64 convId, QString msgId)
{
    return [convId, msgId](qint64 sent, qint64 total) {
        // A total of zero or less is skipped, as it gives no ratio to show.
        if (total > 0)
            reportProgress(convId, msgId, std::min(1.0, double(sent) / double(total)));
    };
}

} // namespace

struct OssUploader::Upload {
    qint64 convId = 0;
    QString msgId;
    QString file;
    QString type;
    qint64 length = 0;
    std::shared_ptr<ApiCancelToken> token;

    // Both are needed: a retry removes the message's mark from s_cancelled, but the older upload
    // still holds its own cancelled token and must not finish the message.
    bool cancelled() const { return token->isCancelled() || s_cancelled.contains(msgId); }
};

QString OssUploader::baseName(const QString &path) { return MultipartUpload::baseName(path); }

QString OssUploader::completePath(const QString &uploadId, const QString &objectName)
{
    return MultipartUpload::completePath(uploadId, objectName);
}

QCoro::Task<void> OssUploader::upload(qint64 convId, Json extra, QString file, qint64 toUid, bool isGroup, QString msgId,
                                      QString type)
{
    // Without this a retry would count as cancelled from the start. It also wipes a cancel made
    // during the preparation, so a caller has to ask isCancelled before it calls upload.
    s_cancelled.remove(msgId);
    auto up = std::make_shared<Upload>();
    up->convId = convId;
    up->msgId = msgId;
    up->file = file;
    up->type = type;
    up->token = std::make_shared<ApiCancelToken>();
    // Registered before the first wait, so that cancelUpload can find it. A second upload of the
    // same message replaces the entry, and the older one tells by the differing token that the
    // entries are no longer its own.
    s_cancelTokens.insert(msgId, up->token);

    const QFileInfo info(file);
    std::optional<QString> url;
    if (info.isFile()) {
        up->length = info.size();
        // Exactly 4194304 bytes still go in one request; one byte more makes two parts, of 4194304
        // bytes and 1 byte.
        if (up->length > kMultipartThreshold) {
            auto task = _uploadMultipart(up);
            url = co_await std::move(task);
        } else {
            auto task = _uploadSmall(up);
            url = co_await std::move(task);
        }
    } else {
        qDebug().noquote() << "❌ 上传失败: 文件不存在" << baseName(file);
    }
    // A cancel that came while the server's answer waited for its turn still wins: the
    // message was already shown cancelled, so its frame must not go out.
    if (url && up->cancelled())
        url.reset();
    // Only now, since the check above reads the mark.
    s_cancelled.remove(msgId);
    s_progressFrom.remove(msgId);
    if (!url) {
        // Ended: no longer running (a sign-out would cancel it again).
        if (s_cancelTokens.value(msgId) == up->token) {
            s_cancelTokens.remove(msgId);
            s_multipartInfo.remove(msgId);
        }
        ChatStore::instance().markUploadFail(convId, msgId);
        co_return;
    }

    if (type == QLatin1String("image")) {
        try {
            GlobalImageCache::instance().cacheLocalImage(file, *url);
        } catch (const std::exception &e) {
            qDebug().noquote() << "❌ 缓存图片失败:" << e.what();
        }
    }

    // The sender's name counts only when it is text, and its size only when it is not null;
    // otherwise the file itself supplies them.
    const QString name = extra.is_object() && extra.contains("name") && extra["name"].is_string()
                             ? json::str(extra, "name")
                             : baseName(file);
    const qint64 size = extra.is_object() && extra.contains("size") && !extra["size"].is_null()
                            ? json::int64(extra, "size", up->length)
                            : up->length;
    const Json payload = MediaPayloads::sent(type, *url, name, size, extra);
    std::optional<qint64> burn;
    if (payload.contains("burnSeconds"))
        burn = json::intOpt(payload["burnSeconds"]);

    // The stored message is changed first and the frame depends on the result, so no frame goes
    // out for a message that could not be updated.
    auto replace = ChatStore::instance().replaceLocalFileUrl(convId, msgId, *url, name, size, burn);
    // Deleted meanwhile, or its user signed out: nothing goes out.
    if (co_await std::move(replace))
        WSClient::instance().sendMessage(isGroup, Json{{"convId", convId},
                                                   {"toUid", isGroup ? 0 : toUid},
                                                   {"fromUid", AuthStore::instance().uid()},
                                                   {"msgType", json::toStd(type)},
                                                   {"payload", payload},
                                                   {"msgId", json::toStd(msgId)}});

    // A newer upload of the same message keeps its own entries.
    if (s_cancelTokens.value(msgId) == up->token) {
        s_cancelTokens.remove(msgId);
        s_multipartInfo.remove(msgId);
    }
}

QCoro::Task<std::optional<QString>> OssUploader::_uploadSmall(std::shared_ptr<Upload> up)
{
    try {
        FormData form;
        form.addFile(QStringLiteral("file"), up->file);
        form.add(QStringLiteral("type"), up->type);
        const QString path = QStringLiteral("/upload/direct");
        auto task = ApiClient::instance().rawPost(path, std::move(form), kMultipartType, up->token.get(),
                                                  progressTo(up->convId, up->msgId));
        const ApiResponse r = co_await std::move(task);
        co_return directResult(r, up->convId, up->msgId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 直传失败:" << e.what();
    }
    co_return std::nullopt;
}

// Runs outside the maps above: no token is registered or passed, so cancelUpload does not end this
// request, though its progress is still reported for the message.
QCoro::Task<std::optional<QString>> OssUploader::uploadSmallBytes(QByteArray bytes, QString contentType, qint64 convId,
                                                                  QString fileName, QString msgId)
{
    try {
        FormData form;
        form.addBytes(QStringLiteral("file"), bytes, fileName, contentType.toLatin1());
        form.add(QStringLiteral("type"), QStringLiteral("image"));
        const QString path = QStringLiteral("/upload/direct");
        auto task = ApiClient::instance().rawPost(path, std::move(form), kMultipartType, nullptr,
                                                  progressTo(convId, msgId));
        const ApiResponse r = co_await std::move(task);
        co_return directResult(r, convId, msgId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 图片上传失败:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OssUploader::_uploadMultipart(std::shared_ptr<Upload> up)
{
    try {
        // The other rules keep their defaults: loose replies, parts listed as they finished, and
        // no abort by the engine once the parts have begun. From then on cancelUpload sends the
        // abort, using the ids stored by the started hook.
        MultipartRules rules;
        rules.partSize = kPartSize;
        rules.partsInFlight = kPartsInFlight;
        rules.attemptsPerPart = kAttemptsPerPart;
        rules.retryDelayMs = kRetryDelayMs;
        MultipartUpload::Hooks hooks;
        const QString msgId = up->msgId;
        // Known to cancelUpload from now on (a cancel during the init is aborted by the engine).
        hooks.started = [up](const MultipartIds &ids) {
            // A cancel during the init found no ids to abort. They are not stored now either,
            // because the engine aborts them itself right after this hook.
            if (!up->cancelled())
                s_multipartInfo.insert(up->msgId, ids);
        };
        hooks.cancelled = [msgId] { return s_cancelled.contains(msgId); };
        hooks.progress = [convId = up->convId, msgId](double p) { reportProgress(convId, msgId, p); };
        auto task = MultipartUpload::run(up->file, up->length, up->type, rules, up->token, std::move(hooks));
        const std::optional<QString> url = co_await std::move(task);
        // The engine does not look for a cancel once the completion is sent, so a late one is
        // caught here.
        if (!url || up->cancelled())
            co_return std::nullopt;
        co_return resolvedUrl(*url);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 分片上传失败:" << e.what();
    }
    co_return std::nullopt;
}

void OssUploader::prepare(const QString &msgId, double share, std::function<void()> cancel)
{
    s_cancelled.remove(msgId);
    // Clamped so that the scaled progress stays within 0 and 1; a share of 1.5 counts as 1.0,
    // which leaves the upload nothing to add.
    s_progressFrom.insert(msgId, std::clamp(share, 0.0, 1.0));
    s_preparing.insert(msgId, std::move(cancel));
}

void OssUploader::finishPreparation(const QString &msgId, bool uploadFollows)
{
    // From here on cancelUpload no longer calls the stop function. With an upload to follow the
    // share stays, as reportProgress needs it until that upload ends.
    s_preparing.remove(msgId);
    if (!uploadFollows)
        s_progressFrom.remove(msgId);
}

bool OssUploader::isCancelled(const QString &msgId) { return s_cancelled.contains(msgId); }

QStringList OssUploader::runningIds()
{
    // A message found in both maps is listed once.
    QStringList ids = s_cancelTokens.keys();
    for (auto it = s_preparing.cbegin(); it != s_preparing.cend(); ++it)
        if (!s_cancelTokens.contains(it.key()))
            ids.append(it.key());
    return ids;
}

void OssUploader::cancelIfRunning(const QString &msgId)
{
    // Tested first because cancelUpload marks the message even when nothing runs.
    if (s_cancelTokens.contains(msgId) || s_preparing.contains(msgId))
        detachedLogged(cancelUpload(msgId), "cancel upload");
}

QCoro::Task<void> OssUploader::cancelUpload(QString msgId)
{
    // Marked before anything is stopped, so that code set off by stop or by the token's cancel
    // already finds the message cancelled.
    s_cancelled.insert(msgId);
    if (const std::function<void()> stop = s_preparing.take(msgId))
        stop();
    // Both entries leave the maps before the cancel, so a second call neither cancels nor aborts
    // again. A missing entry gives a null token or empty ids.
    const auto token = s_cancelTokens.take(msgId);
    const auto ids = s_multipartInfo.take(msgId);
    if (token)
        token->cancel();
    // Empty for a direct upload and while the init is unanswered; in the latter case the engine
    // sends the abort.
    if (ids.uploadId.isEmpty())
        co_return;
    auto abort = MultipartUpload::abort(ids);
    co_await std::move(abort);
}
