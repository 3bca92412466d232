// The measures every test that bounds the window's turns relies on: a turn that computes, one
// that sleeps and one that waits on a pipe each hold the window and are caught, whether by the
// probe that watches the event loop or by the step timer of the page walk; a loop that only
// waits for its events is not.
#include "test_support.h"
#include "turn_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kHoldMs = 300;

// The steps stand for the program's own code, which the sanitizer build runs as many times
// slower as the probe allows for (build_speed.h): they hold that much longer there.
int holdMs() { return int(kHoldMs * testsupport::slowdown()); }

// Computes for `ms` of the thread's CPU time (on a loaded machine it waits for a CPU too).
void compute(int ms)
{
    const qint64 until = testsupport::clockNs(CLOCK_THREAD_CPUTIME_ID) + qint64(ms) * 1'000'000;
    volatile quint64 sink = 0;
    while (testsupport::clockNs(CLOCK_THREAD_CPUTIME_ID) < until)
        sink = sink + 1;
}

void busy() { compute(holdMs()); }

void sleepy() { std::this_thread::sleep_for(std::chrono::milliseconds(holdMs())); }

// A read of a pipe whose writer answers late.
void pipeWait()
{
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    std::thread writer([fd = fds[1], ms = holdMs()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    });
    char byte = 0;
    (void)!::read(fds[0], &byte, 1);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

void little() { compute(2); }

// The event loop left to wait for its own timers: no turn holds it (as one step it would be
// all waiting: the walk times such a loop a pass at a time).
void idle()
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (t.elapsed() < holdMs())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

class TurnProbeTest : public QObject
{
    Q_OBJECT
private slots:
    void holds_data()
    {
        QTest::addColumn<std::function<void()>>("step");
        QTest::addColumn<bool>("holds");
        QTest::addColumn<bool>("onCpu");
        QTest::newRow("computes") << std::function<void()>(busy) << true << true;
        QTest::newRow("sleeps") << std::function<void()>(sleepy) << true << false;
        QTest::newRow("waits on a pipe") << std::function<void()>(pipeWait) << true << false;
        QTest::newRow("does little") << std::function<void()>(little) << false << false;
        QTest::newRow("waits for its events") << std::function<void()>(idle) << false << false;
    }
    void holds()
    {
        QFETCH(std::function<void()>, step);
        QFETCH(bool, holds);
        QFETCH(bool, onCpu);
        if (!onCpu && holds && !testsupport::schedulerFiguresKept())
            QSKIP("the kernel keeps no scheduler figures: a blocked turn cannot be told");

        // Inside a turn of the event loop, as the probe sees it.
        {
            testsupport::TurnProbe probe;
            QTimer::singleShot(0, step);
            QTest::qWait(holdMs() + 200);
            QCOMPARE(probe.within(50), !holds);
            if (holds)
                QVERIFY2((onCpu ? probe.longestMs() : probe.longestBlockedMs()) >= kHoldMs * 0.8,
                         qPrintable(probe.figures()));
        }
        // As one step, as the walk times an opening.
        if (QTest::currentDataTag() == QLatin1String("waits for its events"))
            return;
        const testsupport::StepTimes t = testsupport::stepTimesOf(step);
        const bool held = t.cpuMs > 50 || t.blockedMs > testsupport::kBlockedBoundMs;
        QVERIFY2(held == holds, qPrintable(QStringLiteral("%1 ms of CPU time, %2 ms blocked").arg(t.cpuMs).arg(t.blockedMs)));
    }
};

JIXUN_TEST_MAIN(TurnProbeTest)
#include "turn_probe_test.moc"
