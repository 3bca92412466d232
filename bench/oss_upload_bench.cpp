// Uploads a 200 MiB file in parts to the local test server (a separate process, so that
// only the client's memory is measured) and compares the time with curl's direct upload
// of the same file to the same server.
#include "bench_env.h"
#include "proc_status.h"
#include "core/api/oss_uploader.h"
#include "core/app/server_config.h"
#include "core/auth/auth_service.h"
#include "core/auth/token_storage.h"
#include "core/store/chat_store.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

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
    const qint64 before = benchutil::statusKiB("VmRSS:");
    t.restart();
    QCoro::waitFor(OssUploader::upload(700000042, Json::object(), file, 42, false, QStringLiteral("bench1"),
                                       QStringLiteral("file")));
    const qint64 ourMs = t.elapsed();
    const qint64 peak = benchutil::statusKiB("VmHWM:");
    std::printf("200 MiB: curl direct %lld ms, client multipart %lld ms (%.2fx)\n", curlMs, ourMs,
                double(ourMs) / double(std::max<qint64>(1, curlMs)));
    std::printf("client RSS before upload %lld KiB, peak %lld KiB, growth %.1f MiB\n", before, peak,
                double(peak - before) / 1024.0);
    server.kill();
    server.waitForFinished();
    return 0;
}
