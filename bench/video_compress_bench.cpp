// Compressing a 60-second 1080p clip with sound, as the phone interface does before it sends
// a video (long side 1280, H.264 medium at 2 Mbit/s constant rate with x264's 1.2 Mbit
// buffer, AAC 128 kbit/s, MP4 index first), beside the ffmpeg program's libx264 at the same
// settings in the same run, while the UI thread's event loop is watched for stalls.
//
// The clip (ffmpeg's test picture with moving grain, a tone) is made first. Each side runs
// `--rounds` times (default 2) in alternation; the best time of each is compared, and the CPU
// time each took beside (a figure a busy machine moves less than the time).
#include "bench_env.h"
#include "proc_status.h"

#include "core/audio/media_probe.h"
#include "platform/allocator.h"
#include "platform/video_compressor.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Watches the UI thread's loop with a 1 ms timer: a gap well beyond it is a turn the loop
// could not take.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_gaps.push_back(m_gap.restart() - 1); });
        m_gap.start();
        m_timer.start();
    }
    qint64 longest() const { return m_gaps.empty() ? 0 : *std::max_element(m_gaps.cbegin(), m_gaps.cend()); }
    // The gap that 99.9 % of the turns stay within.
    qint64 p999()
    {
        if (m_gaps.empty())
            return 0;
        std::sort(m_gaps.begin(), m_gaps.end());
        return m_gaps[std::min(m_gaps.size() - 1, size_t(double(m_gaps.size()) * 0.999))];
    }

private:
    QTimer m_timer;
    QElapsedTimer m_gap;
    std::vector<qint64> m_gaps;
};

struct Stalls
{
    qint64 longest = 0;
    qint64 p999 = 0;
};

// What a compression holds: resident memory and threads beyond those of the process
// before it started, at their peak.
struct Held
{
    double addedMb = 0;
    qint64 addedThreads = 0;
};

// CPU seconds of this process (`who` RUSAGE_SELF) or of its waited-for children.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the ffmpeg program with the event loop turning (so that a StallProbe keeps watching),
// its memory and threads sampled as it runs.
bool runFfmpeg(const QStringList &args, qint64 *ms = nullptr, Held *held = nullptr, double *cpu = nullptr)
{
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    QTimer sample;
    qint64 peakKiB = 0, peakThreads = 0;
    sample.setInterval(5);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        peakKiB = std::max(peakKiB, benchutil::statusOf(QString::number(p.processId()), "VmRSS:"));
        peakThreads = std::max(peakThreads, benchutil::statusOf(QString::number(p.processId()), "Threads:"));
    });
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                  QStringLiteral("error"), QStringLiteral("-y")}
                                          + args);
    if (p.state() != QProcess::NotRunning) {
        sample.start();
        loop.exec();
    }
    if (held)
        *held = {double(peakKiB) / 1024.0, peakThreads};
    const bool ok = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ms)
        *ms = t.elapsed();
    if (cpu)
        *cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return ok;
}

// The same watch over an idle loop: what the machine's load alone does to it.
Stalls idleStalls(int ms)
{
    StallProbe probe;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return {probe.longest(), probe.p999()};
}

struct Ours
{
    qint64 ms = -1;
    double cpu = 0; // the whole process's, the watching loop's share included
    Stalls stalls;
    Held held;
    bool ok = false;
};

Ours compressOnce(const QString &source, const QString &target)
{
    Ours r;
    const double residentBefore = benchutil::residentMb();
    const qint64 threadsBefore = benchutil::statusKiB("Threads:");
    benchutil::PeakResident peak;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    StallProbe probe;
    const std::optional<VideoCompressor::Result> result = QCoro::waitFor(
        [](QString s, QString d) -> QCoro::Task<std::optional<VideoCompressor::Result>> {
            co_return co_await VideoCompressor::compress(s, d);
        }(source, target));
    r.ms = t.elapsed();
    r.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    r.stalls = {probe.longest(), probe.p999()};
    r.held = {peak.stop() - residentBefore, peak.peakThreads() - 1 - threadsBefore}; // less the sampler
    r.ok = result && result->ok();
    if (!r.ok)
        std::printf("compression failed: %s\n", result ? qPrintable(result->error) : "no result");
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    platform::returnLargeBlocksOnFree(); // as the client does
    QTemporaryDir home;
    benchutil::isolateHome(home);
    QCoreApplication app(argc, argv);
    int rounds = 2;
    if (const qsizetype i = app.arguments().indexOf(QStringLiteral("--rounds")); i > 0 && i + 1 < app.arguments().size())
        rounds = std::max(1, app.arguments().at(i + 1).toInt());
    // A shorter clip for a quick look (the figures are for 60 s).
    int seconds = 60;
    if (const qsizetype i = app.arguments().indexOf(QStringLiteral("--seconds")); i > 0 && i + 1 < app.arguments().size())
        seconds = std::max(1, app.arguments().at(i + 1).toInt());

    std::printf("encoders: %s\n", qPrintable(VideoCompressor::encoderNames()));
    if (!VideoCompressor::available()) {
        std::printf("no H.264 encoder for GStreamer: nothing to measure\n");
        return 1;
    }
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("camera.mp4"));
    std::printf("making the %d s 1080p clip...\n", seconds);
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=1920x1080:rate=30,noise=alls=12:allf=t"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000"),
                    QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-t"), QString::number(seconds),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                    QStringLiteral("-b:v"), QStringLiteral("16M"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k"), source})) {
        std::printf("ffmpeg could not make the clip (is the ffmpeg program installed?)\n");
        return 1;
    }
    const QStringList reference{QStringLiteral("-i"), source, QStringLiteral("-vf"), QStringLiteral("scale=1280:720"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                QStringLiteral("medium"), QStringLiteral("-b:v"), QStringLiteral("2000k"),
                                QStringLiteral("-maxrate"), QStringLiteral("2000k"), QStringLiteral("-bufsize"),
                                QStringLiteral("1200k"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"),
                                QStringLiteral("-movflags"), QStringLiteral("+faststart"), work.filePath(QStringLiteral("ref.mp4"))};

    // The client reads the video's size (with FFmpeg's libraries) as it announces the video,
    // before it compresses it: those libraries are loaded before any compression here too.
    if (!MediaProbe::videoSize(source)) {
        std::printf("the clip's size could not be read\n");
        return 1;
    }
    const Stalls idle = idleStalls(10000);
    qint64 bestRef = -1, bestOurs = -1;
    double refCpu = -1, oursCpu = -1;
    Stalls busy, refStalls;
    Held ourHeld, refHeld;
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first spreads a change in the machine's load over both.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                qint64 ms = 0;
                double cpu = 0;
                StallProbe probe;
                Held held;
                if (!runFfmpeg(reference, &ms, &held, &cpu)) {
                    std::printf("the reference failed\n");
                    return 1;
                }
                const Stalls s{probe.longest(), probe.p999()};
                refStalls.longest = std::max(refStalls.longest, s.longest);
                refStalls.p999 = std::max(refStalls.p999, s.p999);
                bestRef = bestRef < 0 ? ms : std::min(bestRef, ms);
                refCpu = refCpu < 0 ? cpu : std::min(refCpu, cpu);
                refHeld = {std::max(refHeld.addedMb, held.addedMb), std::max(refHeld.addedThreads, held.addedThreads)};
                std::printf("  round %d reference %7.1f s   UI stall longest %lld ms, 99.9 %% within %lld ms\n",
                            round + 1, ms / 1000.0, static_cast<long long>(s.longest), static_cast<long long>(s.p999));
            } else {
                const Ours o = compressOnce(source, work.filePath(QStringLiteral("ours.mp4")));
                if (!o.ok)
                    return 1;
                bestOurs = bestOurs < 0 ? o.ms : std::min(bestOurs, o.ms);
                oursCpu = oursCpu < 0 ? o.cpu : std::min(oursCpu, o.cpu);
                ourHeld = {std::max(ourHeld.addedMb, o.held.addedMb), std::max(ourHeld.addedThreads, o.held.addedThreads)};
                busy.longest = std::max(busy.longest, o.stalls.longest);
                busy.p999 = std::max(busy.p999, o.stalls.p999);
                // The first round also loads the decoders' and encoders' code.
                std::printf("  round %d ours      %7.1f s   UI stall longest %lld ms, 99.9 %% within %lld ms,"
                            " +%.0f MB, +%lld threads\n",
                            round + 1, o.ms / 1000.0, static_cast<long long>(o.stalls.longest),
                            static_cast<long long>(o.stalls.p999), o.held.addedMb, static_cast<long long>(o.held.addedThreads));
            }
        }
    }
    const double mib = 1024.0 * 1024.0;
    std::printf("\n%-64s %10s %10s %8s %s\n", "row", "ours", "reference", "ratio", "goal");
    std::printf("%-64s %9.1fs %9.1fs %7.2fx %s\n",
                qPrintable(QStringLiteral("compress %1 s 1080p (GStreamer vs ffmpeg libx264, same settings)").arg(seconds)),
                bestOurs / 1000.0, bestRef / 1000.0, double(bestOurs) / double(bestRef), "<= 1.3x (quiet machine)");
    std::printf("%-64s %9.1fs %9.1fs %7.2fx %s\n", "CPU time of a compression, least (ref: ffmpeg's process)", oursCpu,
                refCpu, oursCpu / refCpu, "reference");
    // The stalls' references from this run: the same loop while the ffmpeg program does the
    // same work in another process, and while nothing is compressed (the machine's own share).
    std::printf("%-64s %8lldms %8lldms %8s %s\n", "longest UI-thread stall while compressing (ref: ffmpeg running)",
                static_cast<long long>(busy.longest), static_cast<long long>(refStalls.longest), "-", "<= 16 ms");
    std::printf("%-64s %8lldms %8lldms %8s %s\n", "UI-thread stall 99.9 % of turns stay within (ref: ffmpeg running)",
                static_cast<long long>(busy.p999), static_cast<long long>(refStalls.p999), "-", "-");
    std::printf("%-64s %8lldms %8lldms %8s %s\n", "idle loop, 10 s: longest stall, 99.9 % within", static_cast<long long>(idle.longest),
                static_cast<long long>(idle.p999), "-", "-");
    // Beside the ffmpeg program's whole process at the same settings.
    std::printf("%-64s %8.1fMB %8.1fMB %7.2fx %s\n", "memory added while compressing, peak (ref: ffmpeg's process)",
                ourHeld.addedMb, refHeld.addedMb, ourHeld.addedMb / refHeld.addedMb, "<= +200 MB");
    // x264 gets the cores but two; the pipeline's own (the decoder's, the demuxer's) come beside.
    std::printf("%-64s %10lld %10lld %8s <= %d (cores + 4)\n", "threads added while compressing, peak (ref: ffmpeg's process)",
                static_cast<long long>(ourHeld.addedThreads), static_cast<long long>(refHeld.addedThreads), "-",
                QThread::idealThreadCount() + 4);
    std::printf("%-64s %8.1fMB %8.1fMB %8s %s\n", qPrintable(QStringLiteral("output size (source %1 s)").arg(seconds)),
                QFileInfo(work.filePath(QStringLiteral("ours.mp4"))).size() / mib,
                QFileInfo(work.filePath(QStringLiteral("ref.mp4"))).size() / mib, "-", "-");
    std::printf("source clip %.1f MB\n", QFileInfo(source).size() / mib);
    return 0;
}
