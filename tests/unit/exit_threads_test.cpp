// What main() does before the application object goes (workerpools::stop()) ends every
// thread of the program's own while each is busy: picture decodes, background work, a
// database write, the link's live socket, the sound player. None is left to meet Qt's
// globals as they are torn down (a decode left there crashed the quit).
#include "build_speed.h"
#include "busy_picture.h"
#include "test_server.h"
#include "test_support.h"

#include "core/db/worker_connection.h"
#include "core/media/image_decoder.h"
#include "core/notify/message_sound.h"
#include "core/ws/ws_channel.h"
#include "utils/background_pool.h"
#include "utils/worker_pools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

namespace {

// The names of this process's threads, as the system shows them.
QStringList threadNames()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    QStringList names;
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

} // namespace

class ExitThreadsTest : public QObject
{
    Q_OBJECT
private slots:
    void everyThreadOfOursEndsAtTheStop();
};

void ExitThreadsTest::everyThreadOfOursEndsAtTheStop()
{
    TestServer server;
    QVERIFY(server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse"); // the player runs, no server answers

    // Each of our threads, at work.
    WsChannel link;
    bool linked = false;
    connect(&link, &WsChannel::connected, this, [&linked] { linked = true; });
    link.open(QUrl(server.wsUrl()));
    const QByteArray picture = testsupport::busyPicture();
    for (int i = 0; i < 6; ++i)
        ImageDecoder::instance().decodeBytes(QStringLiteral("exit-%1").arg(i), picture, QSize(800, 800), ImageFit::Fit);
    auto backgroundDone = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 3; ++i)
        backgroundPool()->start([picture, backgroundDone] {
            (void)QImage::fromData(picture);
            ++*backgroundDone;
        });
    QTemporaryDir dir;
    WorkerConnection::writeInWorker(dir.filePath(QStringLiteral("exit.db")),
                                    {{QStringLiteral("CREATE TABLE t (x)"), {}}, {QStringLiteral("INSERT INTO t VALUES (1)"), {}}});
    auto sound = MessageSound::createDefault();
    sound->play();

    const QStringList ours{QStringLiteral("ImageDecoder"), QStringLiteral("Background"), QStringLiteral("DbWriter"),
                           QStringLiteral("WsLink"), QStringLiteral("sounds")};
    QTRY_VERIFY_WITH_TIMEOUT(linked, 30000);
    for (const QString &name : ours)
        QTRY_VERIFY2_WITH_TIMEOUT(threadNames().contains(name), qPrintable(name + QStringLiteral(" never ran")), 30000);
    // The pools' work done (a loaded machine may stretch it past the quit's bound, and the
    // program would then end without waiting: the emergency exit, which is not looked at here):
    // their threads are idle in their pools, the link's and the player's at work in their loops.
    for (int i = 0; i < 6; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(!ImageDecoder::instance().cached(QStringLiteral("exit-%1").arg(i), QSize(800, 800), ImageFit::Fit).isNull(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(backgroundDone->load(), 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!WorkerWrites::instance().underWay(), 30000);

    const auto left = [&ours] {
        QStringList names;
        const QStringList now = threadNames();
        for (const QString &name : ours)
            if (now.contains(name))
                names.append(name);
        return names.join(u',');
    };
    // Within the quit's own bound (as many times longer as this build runs slower).
    const bool stopped = workerpools::stop(int(workerpools::kStopMs * testsupport::slowdown()));
    QVERIFY2(stopped, qPrintable(QStringLiteral("still running: ") + left()));
    // A joined thread leaves the system's list a moment after.
    QTRY_VERIFY2_WITH_TIMEOUT(left().isEmpty(), qPrintable(QStringLiteral("still running: ") + left()), 10000);
}

JIXUN_TEST_MAIN(ExitThreadsTest)
#include "exit_threads_test.moc"
