// Uploads a 200 MiB file in parts to the local test server (a separate process, so that
// only the client's memory is measured): curl's direct upload of the same file to the same
// server, the chat's uploader and the moments' uploader in one run, with the client's
// memory growth during each of its uploads.
#include "bench_env.h"
#include "proc_status.h"
#include "core/api/oss_uploader.h"
#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/token_storage.h"
#include "core/store/chat_store.h"
#include "features/moments/oss/oss_upload_pure.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    QProcess server;
    ServerConfig::baseUrl = benchutil::startTestServer(server);
    ServerConfig::wsUrl = QString(ServerConfig::baseUrl).replace(QStringLiteral("http://"), QStringLiteral("ws://"))
        + QStringLiteral("/ws");

    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                        QStringLiteral("-H"), QStringLiteral("Authorization: Bearer token-alice-7"),
                                        QStringLiteral("-F"), QStringLiteral("file=@") + file, QStringLiteral("-F"),
                                        QStringLiteral("type=file"), ServerConfig::baseUrl + QStringLiteral("/api/upload/direct")});
    curl.waitForFinished(600000);
    const qint64 curlMs = t.elapsed();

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
    // In the order chat, moments, moments, chat: whichever runs second pays for the disk
    // writing back the first's 200 MiB on the server, so each takes both places once.
    Figure chat, moments;
    const auto add = [](Figure &sum, const Figure &one) {
        sum.ms += one.ms;
        sum.growthMiB = std::max(sum.growthMiB, one.growthMiB);
        sum.ok = sum.ok && one.ok;
    };
    chat.ok = moments.ok = true;
    add(chat, measure(chatUpload));
    add(moments, measure(momentsUpload));
    add(moments, measure(momentsUpload));
    add(chat, measure(chatUpload));
    chat.ms /= 2;
    moments.ms /= 2;

    std::printf("200 MiB: curl direct %lld ms; each uploader twice (mean time, largest growth)\n", curlMs);
    std::printf("  OssUploader (4 MiB parts)   %lld ms (%.2fx curl), client memory growth %.1f MiB\n", chat.ms,
                double(chat.ms) / double(std::max<qint64>(1, curlMs)), chat.growthMiB);
    std::printf("  OssUploadPure (2 MiB parts) %lld ms (%.2fx curl, %.2fx OssUploader), client memory growth %.1f MiB%s\n",
                moments.ms, double(moments.ms) / double(std::max<qint64>(1, curlMs)),
                double(moments.ms) / double(std::max<qint64>(1, chat.ms)), moments.growthMiB,
                moments.ok ? "" : " (FAILED)");
    server.kill();
    server.waitForFinished();
    return 0;
}
