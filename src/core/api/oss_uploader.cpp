#include "core/api/oss_uploader.h"

#include "core/api/api_client.h"
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/media/global_image_cache.h"
#include "core/sender/media_payloads.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <chrono>
#include <memory>
#include <vector>

namespace {

struct MultipartIds {
    QString uploadId;
    QString objectName;
};

// Per message id, while its upload runs (and, after a failure, until it is retried or
// cancelled): the cancel token of its requests and the server's multipart identity.
QHash<QString, std::shared_ptr<ApiCancelToken>> s_cancelTokens;
QHash<QString, MultipartIds> s_multipartInfo;
QSet<QString> s_cancelled;

const QString kMultipartType = QStringLiteral("multipart/form-data");

void reportProgress(qint64 convId, const QString &msgId, double progress)
{
    try {
        ChatStore::instance().updateUploadProgress(convId, msgId, progress);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 上传进度更新失败:" << e.what();
    }
}

// The server may answer with a path on itself.
std::optional<QString> resolvedUrl(const Json &data)
{
    const QString url = json::str(data, "url");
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
    if (r.code() != 200 || !data.is_object() || data.value("success", Json()) != Json(true))
        return std::nullopt;
    reportProgress(convId, msgId, 1.0);
    return resolvedUrl(data);
}

ApiClient::Progress progressTo(qint64 convId, QString msgId)
{
    return [convId, msgId](qint64 sent, qint64 total) {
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

    bool cancelled() const { return token->isCancelled() || s_cancelled.contains(msgId); }
};

struct OssUploader::Multipart {
    struct Part {
        int partNumber;
        qint64 offset;
        qint64 length;
    };
    std::shared_ptr<Upload> up;
    MultipartIds ids;
    QFile file;
    QList<Part> parts;
    int next = 0;
    bool failed = false;
    qint64 uploaded = 0;
    Json completed = Json::array(); // in the order the parts finished
};

QString OssUploader::baseName(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p.section(u'/', -1);
}

QString OssUploader::completePath(const QString &uploadId, const QString &objectName)
{
    return QStringLiteral("/upload/multipart/complete?uploadId=") + QString::fromLatin1(QUrl::toPercentEncoding(uploadId))
        + QStringLiteral("&objectName=") + QString::fromLatin1(QUrl::toPercentEncoding(objectName));
}

QCoro::Task<void> OssUploader::upload(qint64 convId, Json extra, QString file, qint64 toUid, bool isGroup, QString msgId,
                                      QString type)
{
    s_cancelled.remove(msgId);
    auto up = std::make_shared<Upload>();
    up->convId = convId;
    up->msgId = msgId;
    up->file = file;
    up->type = type;
    up->token = std::make_shared<ApiCancelToken>();
    s_cancelTokens.insert(msgId, up->token);

    const QFileInfo info(file);
    std::optional<QString> url;
    if (info.isFile()) {
        up->length = info.size();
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
    s_cancelled.remove(msgId);
    if (!url) {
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

    auto replace = ChatStore::instance().replaceLocalFileUrl(convId, msgId, *url, name, size, burn);
    co_await std::move(replace);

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
    auto run = std::make_shared<Multipart>();
    run->up = up;
    try {
        const QString initPath = QStringLiteral("/upload/multipart/init");
        ApiClient::Params params{{QStringLiteral("filename"), baseName(up->file)}, {QStringLiteral("type"), up->type}};
        auto init = ApiClient::instance().get(initPath, std::move(params));
        const ApiResponse r = co_await std::move(init);
        const Json data = r.data();
        run->ids = {json::str(data, "uploadId"), json::str(data, "objectName")};
        if (run->ids.uploadId.isEmpty() || run->ids.objectName.isEmpty()) {
            qDebug().noquote() << "❌ 分片上传初始化失败";
            co_return std::nullopt;
        }
        s_multipartInfo.insert(up->msgId, run->ids);
        if (up->cancelled()) {
            // Cancelled while the init was on its way: nobody else knows these ids.
            auto abort = cancelUpload(up->msgId);
            co_await std::move(abort);
            co_return std::nullopt;
        }

        for (qint64 offset = 0; offset < up->length; offset += kPartSize)
            run->parts.append({int(offset / kPartSize) + 1, offset, std::min(kPartSize, up->length - offset)});
        run->file.setFileName(up->file);
        if (!run->file.open(QIODevice::ReadOnly)) {
            qDebug().noquote() << "❌ 分片上传无法读取文件:" << baseName(up->file);
            co_return std::nullopt;
        }
        std::vector<QCoro::Task<void>> workers;
        for (int i = 0; i < kPartsInFlight && i < run->parts.size(); ++i)
            workers.push_back(partWorker(run));
        for (auto &w : workers)
            co_await std::move(w);
        run->file.close();
        if (run->failed || up->cancelled())
            co_return std::nullopt;

        const QString path = completePath(run->ids.uploadId, run->ids.objectName);
        Json body = run->completed;
        auto complete = ApiClient::instance().post(path, std::move(body));
        const ApiResponse done = co_await std::move(complete);
        if (done.code() != 200)
            co_return std::nullopt;
        co_return resolvedUrl(done.data());
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 分片上传失败:" << e.what();
    }
    co_return std::nullopt;
}

// One of the four slots: takes the next part until none is left or the upload failed.
QCoro::Task<void> OssUploader::partWorker(std::shared_ptr<Multipart> run)
{
    while (!run->failed && !run->up->cancelled() && run->next < run->parts.size()) {
        const int index = run->next++;
        auto task = runTask(run, index);
        if (!co_await std::move(task))
            run->failed = true;
    }
}

QCoro::Task<bool> OssUploader::runTask(std::shared_ptr<Multipart> run, int index)
{
    const Multipart::Part part = run->parts.at(index);
    const Upload &up = *run->up;
    if (up.cancelled())
        co_return false;
    // Only this part is read, once, and reused by every attempt.
    QByteArray bytes;
    if (run->file.seek(part.offset))
        bytes = run->file.read(part.length);
    if (bytes.size() != part.length) {
        qDebug().noquote() << "❌ 分片读取失败:" << part.partNumber;
        co_return false;
    }
    QString error;
    for (int attempt = 1; attempt <= kAttemptsPerPart && !up.cancelled(); ++attempt) {
        try {
            FormData form;
            form.add(QStringLiteral("uploadId"), run->ids.uploadId);
            form.add(QStringLiteral("objectName"), run->ids.objectName);
            form.add(QStringLiteral("partNumber"), QString::number(part.partNumber));
            form.addBytes(QStringLiteral("file"), bytes, QStringLiteral("chunk_%1.bin").arg(part.partNumber),
                          "application/octet-stream");
            const QString path = QStringLiteral("/upload/multipart/upload");
            auto task = ApiClient::instance().rawPost(path, std::move(form), kMultipartType, up.token.get());
            const ApiResponse r = co_await std::move(task);
            const Json data = r.data();
            if (data.is_object() && data.contains("etag") && !data["etag"].is_null()) {
                run->completed.push_back(Json{{"partNumber", part.partNumber}, {"etag", data["etag"]}});
                run->uploaded += part.length;
                reportProgress(up.convId, up.msgId, double(run->uploaded) / double(up.length));
                co_return true;
            }
            error = QStringLiteral("etag null");
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (attempt < kAttemptsPerPart && !up.cancelled()) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(kRetryDelayMs));
            co_await std::move(pause);
        }
    }
    qDebug().noquote() << "❌ 分片" << part.partNumber << "上传失败:" << error;
    co_return false;
}

QCoro::Task<void> OssUploader::cancelUpload(QString msgId)
{
    s_cancelled.insert(msgId);
    const auto token = s_cancelTokens.take(msgId);
    const auto ids = s_multipartInfo.take(msgId);
    if (token)
        token->cancel();
    if (ids.uploadId.isEmpty())
        co_return;
    try {
        const QString path = QStringLiteral("/upload/multipart/abort");
        Json fields{{"uploadId", json::toStd(ids.uploadId)}, {"objectName", json::toStd(ids.objectName)}};
        auto abort = ApiClient::instance().post(path, std::move(fields), RequestOptions::form());
        co_await std::move(abort);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 取消分片上传失败:" << e.what();
    }
}
