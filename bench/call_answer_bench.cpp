// The first call of a process as its callee hears it: from 接听 to the first tone out of the
// speaker, through the media module the client opens (not the engine linked in), each run
// in a fresh process. The call gets ready as it rings (RtcEngine::prepare, what the call
// store does); the user answers after `--ring-ms` (default 1500). References: answered with
// no getting ready before (the module and GStreamer load after 接听), and a later call of
// the same process.
// The peer is the relay's echo of this client's own tone (no delay); the speaker is a null
// sink of a private PulseAudio daemon, recorded from its monitor by parec.
#include "audio_probe.h"
#include "pulse_server.h"
#include "rtc_relay.h"

#include "platform/media_module.h"
#include "platform/rtc_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr double kToneHz = 1000;

Json joinArgs(const RtcRelay &relay, const QString &channel, const QByteArray &key)
{
    return Json{{"appId", "bench"},
                {"channelId", json::toStd(channel)},
                {"userId", "7"},
                {"token", json::toStd(relay.mintToken(7, channel, key))},
                {"nick", nullptr},
                {"gslbServer", json::toStd(relay.address())}};
}

// One answered call: ms from 接听 to the tone heard (-1: not within 10 s).
double answer(RtcEngine &engine, RtcRelay &relay, QProcess &parec, PcmRecorder &heard, const QString &channel)
{
    relay.addEcho(channel, 0);
    parec.readAllStandardOutput(); // what the speaker played before
    heard.clear();
    QElapsedTimer clock;
    clock.start();
    const bool created = QCoro::waitFor(engine.invoke(QStringLiteral("create"), Json::object())).isEmpty();
    const bool joining = created && QCoro::waitFor(engine.invoke(QStringLiteral("join"),
                                                                 joinArgs(relay, channel, RtcRelay::newKey())))
                                        .isEmpty();
    double heardMs = -1;
    if (joining && QTest::qWaitFor(
                       [&] {
                           const QByteArray pcm = parec.readAllStandardOutput();
                           heard.append(pcm.left(pcm.size() & ~1));
                           return toneShare(heard.last(20), kToneHz) > 0.3;
                       },
                       10000))
        heardMs = double(clock.nsecsElapsed()) / 1e6;
    QCoro::waitFor(engine.invoke(QStringLiteral("destroy"), Json::object()));
    return heardMs;
}

// A child: one process, its first call (and, with `later`, a second one). Prints the figures.
int runChild(int ringMs, bool prepare, bool later)
{
    PulseServer pulse({QStringLiteral("a")}, {});
    if (!PulseServer::available() || !pulse.start()) {
        std::printf("skipped: no PulseAudio daemon\n");
        return 0;
    }
    QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("spk_a")});
    QProcess parec;
    parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("spk_a.monitor"), QStringLiteral("--format=s16le"),
                                          QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                                          QStringLiteral("--latency-msec=10")});
    parec.waitForStarted(5000);
    RtcRelay relay;
    if (!relay.start())
        return 1;
    PcmRecorder heard(12);
    std::unique_ptr<RtcEngine> engine = RtcEngine::createDefault();
    if (prepare)
        engine->prepare(); // the ring starts
    QTest::qWait(ringMs);
    const double first = answer(*engine, relay, parec, heard, QStringLiteral("p_1_7"));
    std::printf("first %.1f\n", first);
    if (later) {
        QTest::qWait(500);
        std::printf("later %.1f\n", answer(*engine, relay, parec, heard, QStringLiteral("p_2_7")));
    }
    parec.kill();
    parec.waitForFinished(2000);
    return 0;
}

// Runs a child `runs` times; the figures it printed under `key`, in order.
std::vector<double> children(const QStringList &args, const char *key, int runs)
{
    std::vector<double> out;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), args);
        p.waitForFinished(120000);
        for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
            if (line.startsWith(key))
                out.push_back(line.mid(qstrlen(key) + 1).toDouble());
            else if (line.startsWith("skipped"))
                return {};
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString figures(const std::vector<double> &v)
{
    if (v.empty())
        return QStringLiteral("none");
    return QStringLiteral("%1 ms (%2–%3)").arg(v[v.size() / 2], 0, 'f', 0).arg(v.front(), 0, 'f', 0).arg(v.back(), 0, 'f', 0);
}

void printRow(const char *figure, const QString &measured, const char *goal)
{
    std::printf("%-58s %24s %12s\n", figure, qPrintable(measured), goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("JIXUN_RTC_TEST_SOURCE", QByteArray::number(int(kToneHz))); // the microphone: a tone
    QCoreApplication app(argc, argv);
    int ringMs = 1500;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--child" && i + 3 < argc)
            return runChild(QByteArray(argv[i + 1]).toInt(), QByteArray(argv[i + 2]) == "1", QByteArray(argv[i + 3]) == "1");
        if (a.startsWith("--ring-ms="))
            ringMs = a.mid(10).toInt();
        else if (a.startsWith("--runs="))
            runs = std::max(1, a.mid(7).toInt());
    }
    const QString ring = QString::number(ringMs);
    std::printf("call_answer_bench: 接听 → first tone heard, median (min–max) of %d processes, ringing %d ms\n", runs, ringMs);
    printRow("first call, made ready while it rang", figures(children({"--child", ring, "1", "0"}, "first", runs)), "<= 500 ms");
    printRow("first call, nothing made ready (ref)", figures(children({"--child", ring, "0", "0"}, "first", runs)), "reference");
    printRow("a later call of the process (ref)", figures(children({"--child", ring, "1", "1"}, "later", runs)), "reference");
    return 0;
}
