// One voice call as the user hears it: two GStreamer engines joined through the test
// server's relay on loopback, a test tone for A's microphone, B's output taken from an
// appsink (played in real time, so it arrives when a speaker would sound it).
//
// - Mouth-to-ear latency: A unmutes a 1 kHz tone; the time until B's output holds it.
// - Loss: the relay drops 5 % of the packets at random; the share of 100 ms windows of B's
//   output that still hold the tone, beside the same count without loss.
// - CPU and memory of the call (both ends run in this process, so a call's share is
//   half of it), beside the idle process measured first.
// - Soak: resident memory sampled along the call (--soak-seconds, default 60; 600 for the
//   ten-minute call).
#include "audio_probe.h"
#include "proc_status.h"
#include "rtc_relay.h"

#include "platform/gst_rtc_engine.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double kToneHz = 1000;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// B's ear: keeps what it heard and, when armed, the moment the tone first shows.
struct Ear {
    PcmRecorder heard;
    QElapsedTimer clock;
    std::atomic<bool> armed{false};
    std::atomic<qint64> heardAtNs{-1};

    Ear() { clock.start(); }
    void onPcm(const QByteArray &pcm)
    {
        heard.append(pcm);
        if (!armed)
            return;
        const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
        if (toneShare(s, pcm.size() / 2, kToneHz) > 0.5) {
            heardAtNs = clock.nsecsElapsed();
            armed = false;
        }
    }
};

void wait(int ms) { QTest::qWait(ms); }

bool call(GstRtcEngine &e, const char *method, Json args = Json::object())
{
    return QCoro::waitFor(e.invoke(QString::fromLatin1(method), std::move(args))).isEmpty();
}

// Share of 100 ms windows over the last `ms` that hold the tone.
double windowsWithTone(const PcmRecorder &r, int ms)
{
    const QVector<qint16> s = r.last(ms);
    const qsizetype w = PcmRecorder::kRate / 10;
    int total = 0, with = 0;
    for (qsizetype i = 0; i + w <= s.size(); i += w) {
        ++total;
        with += toneShare(s.constData() + i, w, kToneHz) > 0.3;
    }
    return total ? double(with) / total : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int soakSeconds = 60;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--soak-seconds="))
            soakSeconds = std::max(10, QByteArray(argv[i]).mid(15).toInt());

    RtcRelay relay;
    if (!relay.start()) {
        std::printf("relay: no UDP port\n");
        return 1;
    }
    const double idleRss = benchutil::residentMb();
    const double idleCpu0 = cpuSeconds();
    wait(3000);
    const double idleCpuPct = (cpuSeconds() - idleCpu0) / 3.0 * 100;

    Ear ear;
    RtcEngineOptions ao;
    ao.toneHz = int(kToneHz);
    ao.nullOutput = true;
    RtcEngineOptions bo;
    bo.output = [&ear](const QByteArray &pcm) { ear.onPcm(pcm); };
    bo.toneHz = 300; // B talks too, a tone A would hear
    GstRtcEngine a(ao), b(bo);
    const QByteArray key = RtcRelay::newKey();
    const QString channel = QStringLiteral("p_1_2");
    int joinedCount = 0;
    for (GstRtcEngine *e : {&a, &b})
        QObject::connect(e, &RtcEngine::event, &app, [&joinedCount](const Json &ev) {
            joinedCount += ev.value("type", "") == "join_ok";
        });
    for (auto [e, uid] : {std::pair{&a, 1}, std::pair{&b, 2}}) {
        call(*e, "create");
        call(*e, "join",
             Json{{"appId", "bench"}, {"channelId", json::toStd(channel)}, {"userId", std::to_string(uid)},
                  {"token", json::toStd(relay.mintToken(uid, channel, key))}, {"nick", nullptr},
                  {"gslbServer", json::toStd(relay.address())}});
    }
    if (!QTest::qWaitFor([&] { return joinedCount == 2; }, 10000)) {
        std::printf("the engines did not join\n");
        return 1;
    }
    wait(1500);

    // Mouth-to-ear latency, ten onsets.
    std::vector<double> latencies;
    for (int i = 0; i < 10; ++i) {
        call(a, "muteMic", Json{{"mute", true}});
        wait(600);
        const qint64 t0 = ear.clock.nsecsElapsed();
        ear.heardAtNs = -1;
        ear.armed = true;
        call(a, "muteMic", Json{{"mute", false}});
        if (QTest::qWaitFor([&] { return ear.heardAtNs.load() >= 0; }, 2000))
            latencies.push_back(double(ear.heardAtNs.load() - t0) / 1e6);
        ear.armed = false;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];
    const double worst = latencies.empty() ? -1 : latencies.back();

    // Loss: without, then with 5 % dropped at the relay (ten seconds each).
    wait(10000);
    const double clean = windowsWithTone(ear.heard, 10000);
    relay.setDropRate(0.05);
    wait(1000);
    wait(10000);
    const double lossy = windowsWithTone(ear.heard, 10000);
    relay.setDropRate(0);

    // CPU over ten seconds of the call; memory with both ends running.
    const double cpu0 = cpuSeconds();
    wait(10000);
    const double callCpuPct = (cpuSeconds() - cpu0) / 10.0 * 100;
    const double callRss = benchutil::residentMb();

    // Soak: resident memory from the tenth second on.
    std::vector<double> rss;
    QElapsedTimer soak;
    soak.start();
    double rssAt10 = -1;
    while (soak.elapsed() < qint64(soakSeconds) * 1000) {
        wait(5000);
        rss.push_back(benchutil::residentMb());
        if (rssAt10 < 0 && soak.elapsed() >= 10000)
            rssAt10 = rss.back();
    }
    const double rssEnd = rss.empty() ? -1 : rss.back();
    const double rssMax = rss.empty() ? -1 : *std::max_element(rss.begin(), rss.end());
    const bool stillTone = windowsWithTone(ear.heard, 2000) > 0.9;

    call(a, "destroy");
    call(b, "destroy");

    std::printf("call_audio_bench: two engines through the relay on loopback, jitter buffer %d ms\n",
                RtcEngineOptions().jitterMs);
    std::printf("%-44s %10s %14s\n", "figure", "measured", "goal/reference");
    std::printf("%-44s %8.1f ms %14s\n", "mouth-to-ear latency, median of 10", median, "<= 150 ms");
    std::printf("%-44s %8.1f ms %14s\n", "mouth-to-ear latency, worst of 10", worst, "<= 150 ms");
    std::printf("%-44s %8.1f %% %14s\n", "100 ms windows with the tone, 5 % loss", lossy * 100, ">= 95 %");
    std::printf("%-44s %8.1f %% %13.1f%%\n", "100 ms windows with the tone, no loss (ref)", clean * 100, clean * 100);
    std::printf("%-44s %8.2f %% %14s\n", "CPU of one call (half of both ends + relay)", callCpuPct / 2, "<= 5 % core");
    std::printf("%-44s %8.2f %% %14s\n", "CPU of the idle process (ref)", idleCpuPct, "reference");
    std::printf("%-44s %7.1f MB %14s\n", "resident memory above idle, both ends", callRss - idleRss, "<= 20 MB");
    std::printf("%-44s %7.1f MB %13.1f MB\n", "resident memory of the idle process (ref)", idleRss, idleRss);
    std::printf("%-44s %7.1f MB %14s\n",
                qPrintable(QStringLiteral("growth over a %1 s call (from 10 s on)").arg(soakSeconds)),
                rssAt10 < 0 ? 0.0 : rssEnd - rssAt10, "~0 MB");
    std::printf("%-44s %7.1f MB %13.1f MB\n", "peak resident memory during the soak", rssMax, callRss);
    std::printf("%-44s %10s %14s\n", "tone still heard at the end", stillTone ? "yes" : "no", "yes");
    return 0;
}
