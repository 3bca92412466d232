// What main() does once the window is gone (programend::finish()) answers everything the
// program's coroutines still wait on, so that each of them finishes: a wait for a later
// turn, a reply the server holds, a download under way, decodes and background work queued
// behind busy ones. What the end cuts off reports itself cancelled, not timed out.
// One left waiting stays suspended for good (its frame and all it holds never freed).
#include "busy_picture.h"
#include "test_server.h"
#include "test_support.h"

#include "core/api/api_client.h"
#include "core/app/server_config.h"
#include "core/media/image_decoder.h"
#include "core/media/plain_http.h"
#include "utils/background_pool.h"
#include "utils/program_end.h"
#include "utils/turns.h"

#include <QCoro/QCoroFuture>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <exception>
#include <thread>

namespace {

// How a transfer cut off by the end reports it: as cancelled, not as a slow server.
QString outcome(const plainhttp::DownloadResult &r)
{
    return r.status == plainhttp::DownloadStatus::Cancelled ? QStringLiteral("cancelled") : r.error;
}
template <typename T>
QString outcome(const T &)
{
    return QStringLiteral("done");
}

// Adds `name` to `done` once `task` has finished, however it ended, and tells `how`.
template <typename T>
QCoro::Task<void> noted(QCoro::Task<T> task, QStringList *done, QString name, QString *how = nullptr)
{
    QString end;
    try {
        end = outcome(co_await std::move(task));
    } catch (const ApiError &e) {
        end = e.kind() == ApiError::Kind::Cancelled ? QStringLiteral("cancelled") : QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        end = QString::fromUtf8(e.what());
    }
    if (how)
        *how = end;
    done->append(name);
}

QCoro::Task<int> valueOf(QFuture<int> future)
{
    co_return co_await future;
}

} // namespace

class ProgramEndTest : public QObject
{
    Q_OBJECT
private slots:
    void everyWaitEndsWithTheProgram();
};

void ProgramEndTest::everyWaitEndsWithTheProgram()
{
    TestServer server;
    QVERIFY(server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    ServerConfig::baseUrl = server.baseUrl();
    server.holdPath(QStringLiteral("/api/held"));
    server.holdPath(QStringLiteral("/files/held.bin"));
    QTemporaryDir dir;

    QStringList done;
    const QStringList expected{QStringLiteral("next turn"),       QStringLiteral("a minute's wait"),
                               QStringLiteral("held reply"),      QStringLiteral("held download"),
                               QStringLiteral("decode 0"),        QStringLiteral("decode 1"),
                               QStringLiteral("decode 2"),        QStringLiteral("decode 3"),
                               QStringLiteral("decode 4"),        QStringLiteral("decode 5"),
                               QStringLiteral("background work")};
    QString replyEnd, downloadEnd;
    noted(ApiClient::instance().get(QStringLiteral("/held")), &done, expected[2], &replyEnd);
    noted(plainhttp::download(QUrl(server.baseUrl() + QStringLiteral("/files/held.bin")),
                              dir.filePath(QStringLiteral("held.bin")), {}),
          &done, expected[3], &downloadEnd);
    // Two decode at once; the others wait in the queue.
    const QByteArray picture = testsupport::busyPicture();
    for (int i = 0; i < 6; ++i)
        noted(ImageDecoder::instance().decodeBytes(QStringLiteral("end-%1").arg(i), picture, QSize(800, 800)), &done,
              QStringLiteral("decode %1").arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 2, 30000);
    QVERIFY(!done.contains(expected[2]) && !done.contains(expected[3]));
    noted(turns::next(), &done, expected[0]);
    noted(turns::after(std::chrono::minutes(1)), &done, expected[1]);
    // Every background thread busy for a moment: the awaited work waits in the queue.
    for (int i = 0; i < backgroundPool()->maxThreadCount(); ++i)
        backgroundPool()->start([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    noted(valueOf(QtConcurrent::run(backgroundPool(), [] { return 1; })), &done, expected.last());

    // Should a thread outlive the end's bound, the program ends right here as it would at
    // its quit (workerpools::stopOrEnd), with a code that fails the test, never a pass.
    programend::finish(testsupport::kEmergencyExit);
    QStringList left;
    for (const QString &name : expected)
        if (!done.contains(name))
            left.append(name);
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("still waiting: ") + left.join(QStringLiteral(", "))));
    QCOMPARE(replyEnd, QStringLiteral("cancelled"));
    QCOMPARE(downloadEnd, QStringLiteral("cancelled"));
}

JIXUN_TEST_MAIN(ProgramEndTest)
#include "program_end_test.moc"
