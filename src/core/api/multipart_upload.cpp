/*
 * Carries one file through init, parts and completion, or through an abort. The run method gets
 * the ids from the server, cuts the file into numbered parts and starts a small pool of workers
 * that share one Run. A worker takes the next free part and lets sendPart try it until it is
 * accepted or the attempts are used up. Accepted etags gather in Run::done, from which
 * completionBody builds the last request. A failed part or a cancel stops the pool, and the caller
 * then gets nothing instead of a URL.
 */
#include "core/api/multipart_upload.h"

#include "utils/turns.h"

#include <QDebug>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

struct MultipartUpload::Run {
    struct Part {
        int number;
        qint64 offset;
        qint64 length;
    };
    struct Done {
        int number;
        Json etag;
    };

    QString file;
    qint64 length = 0;
    MultipartIds ids;
    MultipartRules rules;
    std::shared_ptr<ApiCancelToken> token; // the caller's
    ApiCancelToken parts;                  // ends the part requests: the caller's cancel or a failed part
    Hooks hooks;
    QList<Part> list;
    int next = 0;
    bool failed = false;
    qint64 uploaded = 0;
    QList<Done> done; // in the order the parts finished

    // The hook sends no signal, unlike the token: a cancel known only to the hook is noticed when
    // this is asked, between parts and attempts, and does not end a request in flight.
    bool cancelled() const { return token->isCancelled() || (hooks.cancelled && hooks.cancelled()); }
};

namespace {

const QString kPartPath = QStringLiteral("/upload/multipart/upload");

// The init's ids, or nothing when the reply is not accepted under the rules.
std::optional<MultipartIds> acceptedInit(const ApiResponse &r, const MultipartRules &rules, qint64 length)
{
    const Json data = r.data();
    if (!rules.strictReplies) {
        MultipartIds ids{json::str(data, "uploadId"), json::str(data, "objectName")};
        if (ids.uploadId.isEmpty() || ids.objectName.isEmpty())
            return std::nullopt;
        return ids;
    }
    // The object test must come before value(), which throws on any other JSON type.
    if (!r.isStrictOk() || !data.is_object())
        return std::nullopt;
    const Json uploadId = data.value("uploadId", Json());
    const Json objectName = data.value("objectName", Json());
    if (uploadId.is_null() || objectName.is_null())
        return std::nullopt;
    // A numeric limit must hold the file; anything else is no limit.
    const Json maxSize = data.value("maxSize", Json());
    // The fraction is dropped before comparing: a limit of 10.9 counts as 10, so 10 bytes pass and
    // 11 are refused.
    if (maxSize.is_number() && std::trunc(maxSize.get<double>()) < double(length))
        return std::nullopt;
    return MultipartIds{json::text(uploadId), json::text(objectName)};
}

// The etag of an accepted part reply; otherwise `error` says why.
std::optional<Json> acceptedEtag(const ApiResponse &r, bool strict, QString &error)
{
    const Json data = r.data();
    if (strict) {
        if (r.status != 200) {
            error = QStringLiteral("chunk status=%1").arg(r.status);
            return std::nullopt;
        }
        if (!r.isStrictOk()) {
            error = QStringLiteral("chunk resp=") + json::dumpString(r.body).left(200);
            return std::nullopt;
        }
    }
    // Data that is no object ends as a missing etag too. An empty etag is refused under the strict
    // rules only.
    const Json etag = data.is_object() ? data.value("etag", Json()) : Json();
    if (etag.is_null() || (strict && json::text(etag).isEmpty())) {
        error = QStringLiteral("etag null");
        return std::nullopt;
    }
    return etag;
}

} // namespace

QString MultipartUpload::baseName(const QString &path)
{
    // With one kind of separator left, "C:\a\b.png" gives "b.png"; a path that ends in a separator
    // gives an empty name.
    QString p = path;
    p.replace(u'\\', u'/');
    return p.section(u'/', -1);
}

QString MultipartUpload::completePath(const QString &uploadId, const QString &objectName)
{
    return QStringLiteral("/upload/multipart/complete?uploadId=") + QString::fromLatin1(QUrl::toPercentEncoding(uploadId))
        + QStringLiteral("&objectName=") + QString::fromLatin1(QUrl::toPercentEncoding(objectName));
}

QCoro::Task<std::optional<QString>> MultipartUpload::run(QString file, qint64 length, QString type, MultipartRules rules,
                                                         std::shared_ptr<ApiCancelToken> token, Hooks hooks)
{
    auto run = std::make_shared<Run>();
    run->file = file;
    run->length = length;
    run->rules = rules;
    run->token = token;
    run->hooks = std::move(hooks);
    // The link runs one way: the caller's cancel ends the parts, while a failed part that cancels
    // run->parts leaves the caller's token untouched.
    QObject::connect(token.get(), &ApiCancelToken::cancelRequested, &run->parts, &ApiCancelToken::cancel);

    const QString initPath = QStringLiteral("/upload/multipart/init");
    ApiClient::Params params{{QStringLiteral("filename"), baseName(file)}, {QStringLiteral("type"), type}};
    // No token goes with the init, so a cancel does not end it; the check after the started hook
    // picks the cancel up.
    auto init = ApiClient::instance().get(initPath, std::move(params));
    const ApiResponse r = co_await std::move(init);
    const auto ids = acceptedInit(r, rules, length);
    if (!ids) {
        qDebug().noquote() << "❌ 分片上传初始化失败";
        co_return std::nullopt;
    }
    run->ids = *ids;
    if (run->hooks.started)
        run->hooks.started(run->ids);
    if (run->cancelled()) {
        // Cancelled while the init was on its way: nobody else knows these ids yet.
        auto abortTask = abort(run->ids, rules.abortTimeoutMs);
        co_await std::move(abortTask);
        co_return std::nullopt;
    }

    // partSize must be above zero, being both step and divisor. 10 MiB in parts of 4 MiB gives
    // parts 1 and 2 of 4 MiB at offsets 0 and 4 MiB, and part 3 with the last 2 MiB at 8 MiB. A
    // length of zero gives no parts and goes on to the completion.
    for (qint64 offset = 0; offset < length; offset += rules.partSize)
        run->list.append({int(offset / rules.partSize) + 1, offset, std::min(rules.partSize, length - offset)});
    std::vector<QCoro::Task<void>> workers;
    // A QCoro task runs as soon as it is called, so the whole pool is under way before the loop
    // below waits for its first worker. Awaiting each of them means no part is still running when
    // the outcome is judged.
    for (int i = 0; i < rules.partsInFlight && i < run->list.size(); ++i)
        workers.push_back(worker(run));
    for (auto &w : workers)
        co_await std::move(w);

    if (run->failed || run->cancelled()) {
        // Without this rule the abort is left to the caller, who got the ids through the started
        // hook.
        if (rules.abortWhenFailed) {
            auto abortTask = abort(run->ids, rules.abortTimeoutMs);
            co_await std::move(abortTask);
        }
        co_return std::nullopt;
    }

    // No token goes with the completion and no cancel is looked for after it, so a caller has to
    // check for a late one when the URL arrives.
    auto complete = ApiClient::instance().post(completePath(run->ids.uploadId, run->ids.objectName), completionBody(*run));
    const ApiResponse done = co_await std::move(complete);
    if (rules.strictReplies ? !done.isStrictOk() : done.code() != 200)
        co_return std::nullopt;
    const Json data = done.data();
    const Json url = data.is_object() ? data.value("url", Json()) : Json();
    if (url.is_null() || json::text(url).isEmpty())
        co_return std::nullopt;
    if (run->hooks.progress)
        run->hooks.progress(1.0);
    co_return json::text(url);
}

Json MultipartUpload::completionBody(const Run &run)
{
    Json body = Json::array();
    if (!run.rules.sortedTextPartNumbers) {
        for (const auto &d : run.done)
            body.push_back(Json{{"partNumber", d.number}, {"etag", d.etag}});
        return body;
    }
    QList<Run::Done> sorted = run.done;
    // Sorted as integers before they become text, so that part 10 follows part 9 and not part 1.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Run::Done &a, const Run::Done &b) { return a.number < b.number; });
    for (const auto &d : sorted)
        body.push_back(Json{{"partNumber", std::to_string(d.number)}, {"etag", json::toStd(json::text(d.etag))}});
    return body;
}

// One of the slots of the pool: takes the next part until none is left, one failed or the
// upload was cancelled. A failed part ends the parts still in flight: their results could
// no longer change the outcome.
QCoro::Task<void> MultipartUpload::worker(std::shared_ptr<Run> run)
{
    while (!run->failed && !run->cancelled() && run->next < run->list.size()) {
        // No co_await lies between the test and this step, so workers on one thread cannot take
        // the same index.
        const int index = run->next++;
        auto task = sendPart(run, index);
        if (!co_await std::move(task) && !run->failed) {
            // Set before the cancel, so that a worker whose request ends through it finds the flag
            // and neither retries nor takes another part.
            run->failed = true;
            run->parts.cancel();
        }
    }
}

QCoro::Task<bool> MultipartUpload::sendPart(std::shared_ptr<Run> run, int index)
{
    const Run::Part part = run->list.at(index);
    const bool strict = run->rules.strictReplies;
    QString error;
    for (int attempt = 1; attempt <= run->rules.attemptsPerPart; ++attempt) {
        if (run->cancelled() || run->failed) {
            error = QStringLiteral("CANCELED");
            break;
        }
        try {
            // Built anew for each attempt, because rawPost takes the form over by move.
            FormData form;
            form.add(QStringLiteral("uploadId"), run->ids.uploadId);
            form.add(QStringLiteral("objectName"), run->ids.objectName);
            form.add(QStringLiteral("partNumber"), QString::number(part.number));
            // Read from disk while it is sent: a part is never held in memory.
            form.addFileSlice(QStringLiteral("file"), run->file, part.offset, part.length,
                              QStringLiteral("chunk_%1.bin").arg(part.number));
            auto task = ApiClient::instance().rawPost(kPartPath, std::move(form), QStringLiteral("multipart/form-data"),
                                                      &run->parts);
            const ApiResponse r = co_await std::move(task);
            if (auto etag = acceptedEtag(r, strict, error)) {
                // An accepted reply ends the loop, so a part counts once however many attempts it
                // took. If the 2 MiB part of a 10 MiB file is accepted first, progress reads 0.2.
                run->done.append({part.number, *etag});
                run->uploaded += part.length;
                if (run->hooks.progress)
                    run->hooks.progress(double(run->uploaded) / double(run->length));
                co_return true;
            }
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // No pause follows the last attempt: three attempts with 300 ms between them wait 600 ms
        // at most.
        if (attempt < run->rules.attemptsPerPart && !run->cancelled() && !run->failed) {
            auto pause = turns::after(std::chrono::milliseconds(run->rules.retryDelayMs));
            if (!co_await std::move(pause))
                co_return false; // the program ended
        }
    }
    if (!run->failed)
        qDebug().noquote() << "❌ 分片" << part.number << "上传失败:" << error;
    co_return false;
}

QCoro::Task<void> MultipartUpload::abort(MultipartIds ids, int timeoutMs)
{
    try {
        const QString path = QStringLiteral("/upload/multipart/abort");
        Json fields{{"uploadId", json::toStd(ids.uploadId)}, {"objectName", json::toStd(ids.objectName)}};
        RequestOptions options = RequestOptions::form();
        options.sendTimeoutMs = timeoutMs;
        options.receiveTimeoutMs = timeoutMs;
        auto task = ApiClient::instance().post(path, std::move(fields), options);
        co_await std::move(task);
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ 取消分片上传失败:" << e.what();
    }
}
