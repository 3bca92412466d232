#pragma once
// Set-up shared by the benchmarks: a private home for the process, and the local test
// server as a separate process (so that only the client's work and memory are measured).
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace benchutil {

// Points HOME and the XDG folders into `home` and runs Qt offscreen. Call before the
// application object exists.
inline void isolateHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Starts jixun-testserver on the minimal fixture; its base address ("" when it did not start).
inline QString startTestServer(QProcess &server)
{
    server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/server/jixun-testserver"),
                 {QStringLiteral("--fixture"), QStringLiteral(JIXUN_FIXTURE_DIR "/minimal.json")});
    if (!server.waitForReadyRead(10000))
        return {};
    const QByteArray port = server.readLine().mid(5).trimmed();
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port);
}

} // namespace benchutil
