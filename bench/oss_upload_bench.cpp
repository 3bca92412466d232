// Uploads a 200 MiB file in parts to the local test server (a separate process, so that
// only the client's memory is measured). References from the same run: curl sending the
// very requests of the chat's uploader (init, 4 MiB parts four at a time, complete) and
// curl's direct upload of the whole file in one request; then the chat's uploader and the
// moments' uploader, with the client's memory growth during each of its uploads.
//
// The server's multipart path writes every part to disk, hashes it, and on completion reads,
// hashes and writes the whole object again; its direct upload only keeps the bytes in
// memory. So the same requests are the reference the uploader is held to, and the direct
// upload shows what the server's multipart path costs.
//
// curl is told not to ask for "100-continue": the test server never answers it, and curl
// would wait a second before each body.
#include "bench_env.h"
#include "proc_status.h"
#include "core/api/oss_uploader.h"
#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/token_storage.h"
#include "core/store/chat_store.h"
#include "features/moments/oss/oss_upload_pure.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Starts a new peak (VmHWM) from the current resident size; false where the kernel does
// not allow it (the growth then counts from the start of the process).
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

struct Figure {
    qint64 ms = 0;
    double growthMiB = 0;
    bool ok = false;
};

template<typename Upload>
Figure measure(Upload upload)
{
    const bool reset = resetPeak();
    const qint64 before = benchutil::statusKiB("VmRSS:");
    QElapsedTimer t;
    t.start();
    Figure f;
    f.ok = upload();
    f.ms = t.elapsed();
    const qint64 peak = benchutil::statusKiB("VmHWM:");
    f.growthMiB = double(peak - before) / 1024.0;
    if (!reset)
        std::printf("(peak could not be reset: growth counts from the start)\n");
    return f;
}

// The moments' upload; a raised error counts as a failure (waitFor would wait for ever).
QCoro::Task<bool> uploadMoment(QString file)
{
    try {
        const auto url = co_await OssUploadPure::upload(file, OssUploadPure::videoKey(), QStringLiteral("video"));
        co_return url.has_value();
    } catch (const std::exception &) {
        co_return false;
    }
}

// The longest lateness of a 1 ms timer on the event loop while `work` runs.
template<typename Work>
qint64 longestStallMs(Work work)
{
    qint64 worst = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&worst, &tick] {
        worst = std::max(worst, tick.elapsed() - 1);
        tick.restart();
    });
    tick.start();
    probe.start();
    work();
    probe.stop();
    return worst;
}

const QString kBearer = QStringLiteral("Authorization: Bearer token-alice-7");

// "data" of a reply envelope, null when there is none.
Json dataOf(const std::optional<QByteArray> &reply)
{
    const Json body = reply ? json::parse(*reply).value_or(Json()) : Json();
    return body.is_object() ? body.value("data", Json()) : Json();
}

// Runs curl with `args`; its standard output, or nothing when it failed.
std::optional<QByteArray> curl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Expect:")} + args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// The files of the parts, cut before anything is timed: curl can send a whole file only.
QStringList cutParts(const QString &file, const QString &dir, qint64 partSize)
{
    QStringList parts;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return parts;
    QDir().mkpath(dir);
    for (int n = 1; !in.atEnd(); ++n) {
        const QString path = dir + QStringLiteral("/part%1").arg(n);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(in.read(partSize)) < 0)
            return {};
        parts.append(path);
    }
    return parts;
}

// What the chat's uploader sends, sent by curl: init, the parts four at a time, complete.
bool curlMultipart(const QString &base, const QStringList &parts, const QString &work)
{
    const QString api = base + QStringLiteral("/api/upload/multipart");
    const auto init = curl({QStringLiteral("-H"), kBearer, api + QStringLiteral("/init?filename=big.bin&type=file")});
    const Json data = dataOf(init);
    const QString uploadId = json::str(data, "uploadId"), objectName = json::str(data, "objectName");
    if (uploadId.isEmpty() || objectName.isEmpty())
        return false;
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QStringList args{QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                     QString::number(OssUploader::kPartsInFlight)};
    for (int n = 1; n <= parts.size(); ++n) {
        if (n > 1)
            args << QStringLiteral("--next") << QStringLiteral("-H") << QStringLiteral("Expect:");
        args << QStringLiteral("-H") << kBearer << QStringLiteral("--form-string")
             << QStringLiteral("uploadId=") + uploadId << QStringLiteral("--form-string")
             << QStringLiteral("objectName=") + objectName << QStringLiteral("--form-string")
             << QStringLiteral("partNumber=%1").arg(n) << QStringLiteral("-F")
             << QStringLiteral("file=@%1;filename=chunk_%2.bin;type=application/octet-stream").arg(parts[n - 1]).arg(n)
             << QStringLiteral("-o") << work + QStringLiteral("/%1.json").arg(n) << api + QStringLiteral("/upload");
    }
    if (!curl(args))
        return false;
    Json list = Json::array();
    for (int n = 1; n <= parts.size(); ++n) {
        QFile reply(work + QStringLiteral("/%1.json").arg(n));
        const Json data = dataOf(reply.open(QIODevice::ReadOnly) ? std::optional(reply.readAll()) : std::nullopt);
        const Json etag = data.is_object() ? data.value("etag", Json()) : Json();
        if (!etag.is_string())
            return false;
        list.push_back(Json{{"partNumber", n}, {"etag", etag}});
    }
    QFile body(work + QStringLiteral("/complete.json"));
    if (!body.open(QIODevice::WriteOnly) || body.write(json::dump(list)) < 0)
        return false;
    body.close();
    const auto done = curl({QStringLiteral("-H"), kBearer, QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                            QStringLiteral("--data-binary"), QStringLiteral("@") + body.fileName(),
                            base + QStringLiteral("/api") + OssUploader::completePath(uploadId, objectName)});
    return done && json::int64(json::parse(*done).value_or(Json()), "code") == 200;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the session's database stays out of the user's folders
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 200; ++i) {
            chunk[0] = char(i);
            f.write(chunk);
        }
    }
    const QStringList parts = cutParts(file, dir.filePath(QStringLiteral("parts")), OssUploader::kPartSize);
    QProcess server;
    ServerConfig::baseUrl = benchutil::startTestServer(server);
    ServerConfig::wsUrl = QString(ServerConfig::baseUrl).replace(QStringLiteral("http://"), QStringLiteral("ws://"))
        + QStringLiteral("/ws");

    QElapsedTimer t;
    t.start();
    const bool directOk = curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"), kBearer,
                                QStringLiteral("-F"), QStringLiteral("file=@") + file, QStringLiteral("-F"),
                                QStringLiteral("type=file"), ServerConfig::baseUrl + QStringLiteral("/api/upload/direct")})
                              .has_value();
    const qint64 directMs = t.elapsed();
    const QString work = dir.filePath(QStringLiteral("curl"));
    const auto curlRun = [&parts, &work] {
        QElapsedTimer timer;
        timer.start();
        const bool ok = curlMultipart(ServerConfig::baseUrl, parts, work);
        return std::make_pair(timer.elapsed(), ok);
    };

    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    QCoro::waitFor(AuthService::instance().loginByQr(QStringLiteral("token-alice-7"),
                                                     Json{{"userId", 7}, {"username", "alice"}}));
    int chatRuns = 0;
    const auto chatUpload = [&file, &chatRuns] {
        QCoro::waitFor(OssUploader::upload(700000042, Json::object(), file, 42, false,
                                           QStringLiteral("bench%1").arg(++chatRuns), QStringLiteral("file")));
        return true;
    };
    const auto momentsUpload = [&file] { return QCoro::waitFor(uploadMoment(file)); };
    // In the order curl, chat, moments, moments, chat, curl: whichever runs later pays for the
    // disk writing back the earlier ones' bytes on the server, so each takes both places once.
    Figure chat, moments;
    const auto add = [](Figure &sum, const Figure &one) {
        sum.ms += one.ms;
        sum.growthMiB = std::max(sum.growthMiB, one.growthMiB);
        sum.ok = sum.ok && one.ok;
    };
    chat.ok = moments.ok = true;
    const auto [curlFirst, curlFirstOk] = curlRun();
    add(chat, measure(chatUpload));
    add(moments, measure(momentsUpload));
    add(moments, measure(momentsUpload));
    add(chat, measure(chatUpload));
    const auto [curlLast, curlLastOk] = curlRun();
    chat.ms /= 2;
    moments.ms /= 2;
    // Not timed: the probe's own wake-ups would slow the upload it watches.
    const qint64 idleStall = longestStallMs([] {
        QEventLoop idle;
        QTimer::singleShot(1000, &idle, &QEventLoop::quit);
        idle.exec();
    });
    const qint64 uploadStall = longestStallMs(chatUpload);
    const qint64 curlMs = (curlFirst + curlLast) / 2;
    const auto ratio = [](qint64 a, qint64 b) { return double(a) / double(std::max<qint64>(1, b)); };

    std::printf("200 MiB (each figure the mean of two runs, the largest growth):\n");
    std::printf("  curl, the same requests (4 MiB parts, 4 in flight)  %lld ms (runs %lld, %lld)%s\n", curlMs,
                curlFirst, curlLast, curlFirstOk && curlLastOk ? "" : " (FAILED)");
    std::printf("  curl, the whole file in one direct request            %lld ms%s\n", directMs, directOk ? "" : " (FAILED)");
    std::printf("  OssUploader (4 MiB parts)   %lld ms (%.2fx curl same requests; %.2fx curl direct), client memory "
                "growth %.1f MiB\n",
                chat.ms, ratio(chat.ms, curlMs), ratio(chat.ms, directMs), chat.growthMiB);
    std::printf("  OssUploadPure (2 MiB parts) %lld ms (%.2fx curl same requests, %.2fx OssUploader), client memory "
                "growth %.1f MiB%s\n",
                moments.ms, ratio(moments.ms, curlMs), ratio(moments.ms, chat.ms), moments.growthMiB,
                moments.ok ? "" : " (FAILED)");
    std::printf("  longest event-loop stall during one more OssUploader run (1 ms timer lateness): %lld ms (goal <= 16); "
                "idle reference %lld ms\n",
                uploadStall, idleStall);
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    server.waitForFinished();
    return 0;
}
