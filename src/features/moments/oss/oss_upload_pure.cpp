/*
 * Uploads one file under an object key and lets a running upload be cancelled by that key. Files
 * above a size threshold go through the multipart upload, smaller ones through a single request.
 * Two tables shared by the whole program record which token, and later which multipart ids, belong
 * to a key. Starting an upload first cancels the one running under the same key, and entries are
 * removed only by their owner or by cancel().
 */
#include "features/moments/oss/oss_upload_pure.h"

#include "core/api/api_client.h"

#include <QFileInfo>
#include <QHash>
#include <memory>
#include <stdexcept>

namespace {

struct MultipartEntry {
    MultipartIds ids;
    std::shared_ptr<ApiCancelToken> owner; // the upload that registered it
};

// Object key → the cancel token of the upload running under it, and its multipart ids
// once the server gave them.
QHash<QString, std::shared_ptr<ApiCancelToken>> s_tokens;
// Filled later than s_tokens, so a key can have a token and no entry here; cancel() then has
// nothing to abort on the server.
QHash<QString, MultipartEntry> s_multipart;

// Removes the key's entries when they are still the ones of `token` (a newer upload under
// the same key keeps its own).
void forget(const QString &key, const std::shared_ptr<ApiCancelToken> &token)
{
    if (s_tokens.value(key) == token)
        s_tokens.remove(key);
    const auto it = s_multipart.find(key);
    if (it != s_multipart.end() && it->owner == token)
        s_multipart.erase(it);
}

} // namespace

MultipartRules OssUploadPure::rules()
{
    MultipartRules r;
    r.partSize = kPartSize;
    r.partsInFlight = kPartsInFlight;
    r.attemptsPerPart = kAttemptsPerPart;
    r.retryDelayMs = kRetryDelayMs;
    r.strictReplies = true;
    r.sortedTextPartNumbers = true;
    r.abortWhenFailed = true;
    r.abortTimeoutMs = ApiClient::kRawTimeoutMs;
    return r;
}

bool OssUploadPure::isRegistered(const QString &objectKey) { return s_tokens.contains(objectKey); }

QCoro::Task<std::optional<QString>> OssUploadPure::upload(QString file, QString objectKey, QString type,
                                                          Progress onProgress)
{
    auto previous = cancel(objectKey);
    co_await std::move(previous);
    auto token = std::make_shared<ApiCancelToken>();
    s_tokens.insert(objectKey, token);
    try {
        const QFileInfo info(file);
        if (!info.isFile())
            throw std::runtime_error("文件不存在: " + MultipartUpload::baseName(file).toStdString());
        const qint64 length = info.size();
        std::optional<QString> url;
        // A file of exactly the threshold size still goes in a single request.
        if (length > kMultipartThreshold) {
            MultipartUpload::Hooks hooks;
            hooks.started = [objectKey, token](const MultipartIds &ids) {
                // The upload may have been cancelled or replaced before the server answered; its
                // ids must not then overwrite those of a newer one.
                if (s_tokens.value(objectKey) == token)
                    s_multipart.insert(objectKey, MultipartEntry{ids, token});
            };
            hooks.progress = onProgress;
            auto task = MultipartUpload::run(file, length, type, rules(), token, std::move(hooks));
            url = co_await std::move(task);
        } else {
            // Not cancellable: a cancel only drops its registration.
            if (onProgress)
                onProgress(0.0);
            auto task = ApiClient::instance().uploadMedia(file, type);
            url = co_await std::move(task);
            if (url && onProgress)
                onProgress(1.0);
        }
        forget(objectKey, token);
        co_return url;
    } catch (...) {
        forget(objectKey, token);
        throw;
    }
}

QCoro::Task<void> OssUploadPure::cancel(QString objectKey)
{
    if (const auto token = s_tokens.take(objectKey))
        token->cancel();
    const auto it = s_multipart.find(objectKey);
    if (it == s_multipart.end())
        co_return;
    const MultipartIds ids = it->ids;
    // The ids are copied first because erasing invalidates the iterator. Erasing before the wait
    // means a second cancel() meanwhile finds nothing and does not abort again.
    s_multipart.erase(it);
    auto abort = MultipartUpload::abort(ids, ApiClient::kRawTimeoutMs);
    co_await std::move(abort);
}
