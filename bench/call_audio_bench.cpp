// One voice call as the user hears it: two GStreamer engines joined through the test
// server's relay on loopback, in two modes:
// - app sinks: a test tone for each microphone, B's output taken from an appsink (played
//   in real time, so it arrives when a speaker would sound it);
// - sound server: a private PulseAudio daemon started here (null sink per engine, a steady
//   sine per microphone), the engines on its devices as the client runs; B's speaker is
//   recorded from its monitor by a separate process (parec), so its cost is not ours.
//
// Per mode: join after the start (first call of the process, then a warm one),
// mouth-to-ear latency (A unmutes a 1 kHz tone; the time until B hears it), the share of
// 100 ms windows with the tone with and without 5 % loss at the relay, CPU and resident
// memory of the call beside the idle process measured first, and memory over a soak
// (--soak-seconds, default 60; 600 for the ten-minute call). The relay, which stands for
// the server, runs on a thread of its own, so one client's CPU is shown without it.
// First, per mode, one client's first call in a process of its own (the relay's echo as
// its peer): what a user's client pays, without a second end beside it.
// Then call attempts: 20 with odd relay addresses or tokens and 20 that succeed, for
// memory, descriptors and the UI thread's longest turn; and a hang-up while the relay's
// name is being looked up.
#include "audio_probe.h"
#include "proc_status.h"
#include "pulse_server.h"
#include "rtc_relay.h"

#include "core/rtc/relay_protocol.h"
#include "platform/gst_rtc_engine.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double kToneHz = 1000;
constexpr double kPeerHz = 300;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU ticks of each thread, by name (for the trace).
QMap<QString, qint64> threadTicks()
{
    QMap<QString, qint64> out;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (open < 0 || close < 0 || rest.size() < 13)
            continue;
        QString name = QString::fromLatin1(line.mid(open + 1, close - open - 1));
        name.remove(QRegularExpression(QStringLiteral("\\d+")));
        out[name] += rest.at(11).toLongLong() + rest.at(12).toLongLong();
    }
    return out;
}

// The relay on a thread of its own: it stands for the server, so its forwarding is told
// apart from the client's cost (the thread's CPU clock).
class RelayThread
{
public:
    RelayThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        onThread([this] {
            m_relay = std::make_unique<RtcRelay>();
            m_started = m_relay->start();
            pthread_getcpuclockid(pthread_self(), &m_clock);
        });
    }
    ~RelayThread()
    {
        onThread([this] { m_relay.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_started; }
    RtcRelay &relay() { return *m_relay; }
    void addEcho(const QString &channel)
    {
        onThread([this, channel] { m_relay->addEcho(channel, 200); });
    }
    void setDropRate(double rate)
    {
        onThread([this, rate] { m_relay->setDropRate(rate); });
    }
    double cpuSeconds() const
    {
        timespec t{};
        clock_gettime(m_clock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

private:
    template<typename F>
    void onThread(F f)
    {
        QMetaObject::invokeMethod(&m_context, std::move(f), Qt::BlockingQueuedConnection);
    }
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<RtcRelay> m_relay;
    bool m_started = false;
    clockid_t m_clock{};
};

// With JIXUN_BENCH_TRACE: each thread's share of a core over the ten seconds since `ticks0`.
void traceThreads(const QMap<QString, qint64> &ticks0)
{
    if (!qEnvironmentVariableIsSet("JIXUN_BENCH_TRACE"))
        return;
    const QMap<QString, qint64> ticks1 = threadTicks();
    for (auto it = ticks1.cbegin(); it != ticks1.cend(); ++it)
        if (const qint64 d = it.value() - ticks0.value(it.key()); d > 0)
            std::fprintf(stderr, "thread %-20s %5.2f %% of a core\n", qPrintable(it.key()), double(d) / 10.0);
}

int openFiles() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

// B's ear: keeps what it heard and, when armed, the moment the tone first shows.
struct Ear {
    PcmRecorder heard{12};
    QElapsedTimer clock;
    std::atomic<bool> armed{false};
    std::atomic<qint64> heardAtNs{-1};

    Ear() { clock.start(); }
    void onPcm(const QByteArray &pcm)
    {
        heard.append(pcm);
        if (!armed)
            return;
        // In 5 ms steps: the first step that mostly holds the tone.
        const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
        const qsizetype n = pcm.size() / 2, step = PcmRecorder::kRate / 200;
        for (qsizetype i = 0; i + step <= n; i += step)
            if (toneShare(s + i, step, kToneHz) > 0.3) {
                heardAtNs = clock.nsecsElapsed();
                armed = false;
                return;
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

// The UI thread's CPU time in its longest pass of the event loop since the last reset.
class TurnProbe : public QObject
{
public:
    TurnProbe()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = benchutil::threadCpuMs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        reset();
        m_timer.start();
    }
    void reset()
    {
        m_last = benchutil::threadCpuMs();
        m_longest = 0;
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

void printRow(const char *figure, const QString &measured, const char *goal)
{
    std::printf("%-52s %14s %16s\n", figure, qPrintable(measured), goal);
}
QString ms(double v) { return v < 0 ? QStringLiteral("none") : QString::number(v, 'f', 1) + QStringLiteral(" ms"); }
QString pct(double v) { return QString::number(v, 'f', 2) + QStringLiteral(" %"); }
QString mb(double v) { return QString::number(v, 'f', 1) + QStringLiteral(" MB"); }

struct Idle {
    double rss = 0;
    double cpuPct = 0;
};

Json joinArgs(const RtcRelay &relay, qint64 uid, const QString &channel, const QByteArray &key)
{
    return Json{{"appId", "bench"},
                {"channelId", json::toStd(channel)},
                {"userId", std::to_string(uid)},
                {"token", json::toStd(relay.mintToken(uid, channel, key))},
                {"nick", nullptr},
                {"gslbServer", json::toStd(relay.address())}};
}

// One call in one mode; prints its rows.
void runCall(const char *mode, RelayThread &relayThread, const Idle &idle, bool devices, int soakSeconds)
{
    RtcRelay &relay = relayThread.relay();
    Ear ear;
    RtcEngineOptions ao, bo;
    std::unique_ptr<QProcess> parec;
    if (devices) {
        ao.microphone = QStringLiteral("mic_a.monitor");
        ao.speaker = QStringLiteral("spk_a");
        bo.microphone = QStringLiteral("mic_b.monitor");
        bo.speaker = QStringLiteral("spk_b");
        parec = std::make_unique<QProcess>();
        QObject::connect(parec.get(), &QProcess::readyReadStandardOutput, parec.get(), [&ear, p = parec.get()] {
            QByteArray pcm = p->readAllStandardOutput();
            if (pcm.size() % 2)
                pcm.chop(1); // parec writes whole samples; a split read is rare and harmless
            ear.onPcm(pcm);
        });
        parec->start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("spk_b.monitor"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                               QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        parec->waitForStarted(5000);
    } else {
        ao.toneHz = int(kToneHz);
        ao.nullOutput = true;
        bo.output = [&ear](const QByteArray &pcm) { ear.onPcm(pcm); };
        bo.toneHz = int(kPeerHz); // B talks too, a tone A would hear
    }
    const double rss0 = benchutil::residentMb();
    GstRtcEngine a(ao), b(bo);
    const QByteArray key = RtcRelay::newKey();
    const QString channel = QStringLiteral("p_1_2");
    QElapsedTimer joinClock;
    qint64 joinedAtMs[2] = {-1, -1};
    for (GstRtcEngine *e : {&a, &b})
        QObject::connect(e, &RtcEngine::event, e, [&joinedAtMs, &joinClock, i = e == &a ? 0 : 1](const Json &ev) {
            if (ev.value("type", "") == "join_ok" && joinedAtMs[i] < 0)
                joinedAtMs[i] = joinClock.elapsed();
        });
    // A first, timed from its start (in the first mode, GStreamer starts with it); then
    // B (the callee) from its start to its join and to A's tone heard.
    joinClock.start();
    call(a, "create");
    call(a, "join", joinArgs(relay, 1, channel, key));
    (void)QTest::qWaitFor([&] { return joinedAtMs[0] >= 0; }, 10000);
    const double aJoinMs = double(joinedAtMs[0]);
    ear.heard.clear();
    joinClock.restart();
    call(b, "create");
    call(b, "join", joinArgs(relay, 2, channel, key));
    const bool joined = QTest::qWaitFor([&] { return joinedAtMs[1] >= 0; }, 10000);
    (void)QTest::qWaitFor([&] { return toneShare(ear.heard.last(50), kToneHz) > 0.3; }, 10000);
    const double firstHeardMs = toneShare(ear.heard.last(50), kToneHz) > 0.3 ? double(joinClock.elapsed()) : -1;
    const double firstJoinMs = joined ? double(joinedAtMs[1]) : -1;
    // A warm join: B leaves and joins again.
    call(b, "destroy");
    joinedAtMs[1] = -1;
    joinClock.restart();
    call(b, "create");
    call(b, "join", joinArgs(relay, 2, channel, key));
    (void)QTest::qWaitFor([&] { return joinedAtMs[1] >= 0; }, 10000);
    const double warmJoinMs = double(joinedAtMs[1]);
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
    // On the devices, from the microphone itself: its sound server mutes and unmutes it.
    // Counted from pactl's return, when the server has taken the change (it applies it at
    // its device's next period, which is part of what is measured); the time pactl takes
    // to start is the tool's, not the call's.
    std::vector<double> fromDevice;
    for (int i = 0; devices && i < 5; ++i) {
        const auto muteMicrophone = [](bool mute) {
            QProcess::execute(QStringLiteral("pactl"),
                              {QStringLiteral("set-sink-mute"), QStringLiteral("mic_a"), mute ? QStringLiteral("1") : QStringLiteral("0")});
        };
        muteMicrophone(true);
        wait(600);
        ear.heardAtNs = -1;
        ear.armed = true;
        muteMicrophone(false);
        const qint64 t0 = ear.clock.nsecsElapsed();
        if (QTest::qWaitFor([&] { return ear.heardAtNs.load() >= 0; }, 2000))
            fromDevice.push_back(double(ear.heardAtNs.load() - t0) / 1e6);
        ear.armed = false;
    }
    std::sort(fromDevice.begin(), fromDevice.end());

    // Loss: without, then with 5 % dropped at the relay (ten seconds each).
    wait(10000);
    const double clean = windowsWithTone(ear.heard, 10000);
    relayThread.setDropRate(0.05);
    wait(11000);
    const double lossy = windowsWithTone(ear.heard, 10000);
    relayThread.setDropRate(0);

    // CPU over ten seconds of the call; memory with both ends running.
    const double cpu0 = cpuSeconds(), relayCpu0 = relayThread.cpuSeconds();
    const QMap<QString, qint64> ticks0 = threadTicks();
    wait(10000);
    const double callCpuPct = (cpuSeconds() - cpu0) / 10.0 * 100;
    const double relayCpuPct = (relayThread.cpuSeconds() - relayCpu0) / 10.0 * 100;
    traceThreads(ticks0);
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
    const bool stillTone = windowsWithTone(ear.heard, 2000) > 0.9;
    call(a, "destroy");
    call(b, "destroy");
    if (parec) {
        parec->kill();
        parec->waitForFinished(2000);
    }

    std::printf("\n== mode: %s\n", mode);
    printRow("join after the start, the engine's first call (A)", ms(aJoinMs), "<= 500 ms");
    printRow("join after the start, the callee's first call (B)", ms(firstJoinMs), "<= 500 ms");
    printRow("peer's tone heard after the callee's start", ms(firstHeardMs), "<= 500 ms");
    printRow("join after the start, warm", ms(warmJoinMs), "<= 500 ms");
    printRow("mouth-to-ear latency, median of 10", ms(median), "<= 150 ms");
    printRow("mouth-to-ear latency, worst of 10", ms(worst), "<= 150 ms");
    if (devices)
        printRow("mouth-to-ear from the microphone device, median of 5",
                 ms(fromDevice.empty() ? -1 : fromDevice[fromDevice.size() / 2]), "<= 150 ms");
    printRow("100 ms windows with the tone, 5 % loss", pct(lossy * 100), ">= 95 %");
    printRow("100 ms windows with the tone, no loss (ref)", pct(clean * 100), "reference");
    printRow("CPU of one call (half of both ends)", pct(callCpuPct / 2), "<= 5 % core");
    printRow("CPU of one call above the idle process", pct((callCpuPct - idle.cpuPct) / 2), "<= 5 % core");
    printRow("  of which the relay's forwarding (the server's)", pct(relayCpuPct / 2), "reference");
    printRow("CPU of one client's call above idle (no relay)", pct((callCpuPct - relayCpuPct - idle.cpuPct) / 2),
             "<= 5 % core");
    printRow("CPU of the idle process (ref)", pct(idle.cpuPct), "reference");
    printRow("resident memory of the first call above idle (both ends)", mb(callRss - idle.rss), "<= 20 MB");
    printRow("  of which before the engines were made", mb(rss0 - idle.rss), "reference");
    printRow(qPrintable(QStringLiteral("growth over a %1 s call (from 10 s on)").arg(soakSeconds)),
             mb(rssAt10 < 0 ? 0.0 : rssEnd - rssAt10), "~0 MB");
    printRow("tone still heard at the end", stillTone ? QStringLiteral("yes") : QStringLiteral("no"), "yes");
}

// One client's first call, as a user's client makes it: run in a process of its own
// (started by the full run), one engine whose peer is the relay's echo member, so the
// figures hold no second end. Prints its rows.
int runOneEnd(bool devices)
{
    RelayThread relayThread;
    if (!relayThread.started())
        return 1;
    std::unique_ptr<PulseServer> pulse;
    RtcEngineOptions o;
    if (devices) {
        pulse = std::make_unique<PulseServer>(QStringList{QStringLiteral("a")},
                                              QList<PulseServer::Microphone>{{QStringLiteral("a"), int(kToneHz)}});
        if (!PulseServer::available() || !pulse->start()) {
            std::printf("\n== one client, sound server: skipped, no PulseAudio daemon\n");
            return 0;
        }
        o.microphone = QStringLiteral("mic_a.monitor");
        o.speaker = QStringLiteral("spk_a");
    } else {
        o.toneHz = int(kToneHz);
        o.output = [](const QByteArray &) {};
    }
    const double idleRss = benchutil::residentMb();
    double cpu0 = cpuSeconds(), relayCpu0 = relayThread.cpuSeconds();
    wait(3000);
    const double idleCpuPct = (cpuSeconds() - cpu0 - (relayThread.cpuSeconds() - relayCpu0)) / 3.0 * 100;

    const QString channel = QStringLiteral("p_7_0");
    relayThread.addEcho(channel);
    GstRtcEngine engine(o);
    bool joined = false;
    QObject::connect(&engine, &RtcEngine::event, &engine, [&joined](const Json &ev) {
        joined = joined || ev.value("type", "") == "join_ok";
    });
    call(engine, "create");
    call(engine, "join", joinArgs(relayThread.relay(), 7, channel, RtcRelay::newKey()));
    (void)QTest::qWaitFor([&] { return joined; }, 10000);
    wait(5000);
    cpu0 = cpuSeconds();
    relayCpu0 = relayThread.cpuSeconds();
    const QMap<QString, qint64> ticks0 = threadTicks();
    wait(10000);
    const double callCpuPct = (cpuSeconds() - cpu0 - (relayThread.cpuSeconds() - relayCpu0)) / 10.0 * 100;
    traceThreads(ticks0);
    const double callRss = benchutil::residentMb();
    call(engine, "destroy");

    std::printf("\n== one client's first call in its process (%s, the relay's echo as its peer)\n",
                devices ? "sound server" : "app sinks");
    printRow("joined", joined ? QStringLiteral("yes") : QStringLiteral("no"), "yes");
    printRow("resident memory of the first call above idle", mb(callRss - idleRss), "<= 20 MB");
    printRow("resident memory of the idle process (ref)", mb(idleRss), "reference");
    printRow("CPU of the call above idle (no relay)", pct(callCpuPct - idleCpuPct), "<= 5 % core");
    printRow("CPU of the idle process (ref)", pct(idleCpuPct), "reference");
    return 0;
}

// Runs the bench again in a process of its own for one client's figures.
void runOneEndChild(const char *mode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--modes=") + QLatin1String(mode)});
    if (!p.waitForFinished(5 * 60 * 1000))
        std::printf("\n== one client (%s): did not finish\n", mode);
    std::printf("%s", p.readAllStandardOutput().constData());
    std::fflush(stdout);
}

// Call attempts with odd relay addresses or tokens, then successful ones.
void runAttempts(RtcRelay &relay, bool devices)
{
    RtcEngineOptions o;
    o.joinTimeoutMs = 800;
    if (devices) {
        o.microphone = QStringLiteral("mic_a.monitor");
        o.speaker = QStringLiteral("spk_a");
    } else {
        o.toneHz = 440;
        o.nullOutput = true;
    }
    GstRtcEngine engine(o);
    RtcEngineOptions peerOptions;
    peerOptions.toneHz = 660;
    peerOptions.nullOutput = true;
    GstRtcEngine peer(peerOptions);
    const QByteArray key = RtcRelay::newKey();
    const QString channel = QStringLiteral("p_5_6");
    call(peer, "create");
    call(peer, "join", joinArgs(relay, 6, channel, key));
    int outcomes = 0;
    QObject::connect(&engine, &RtcEngine::event, &engine, [&outcomes](const Json &ev) {
        const std::string t = ev.value("type", "");
        outcomes += t == "join_ok" || t == "join_fail";
    });
    const QString good = relay.mintToken(5, channel, key);
    rtctoken::Claims forgedClaims{QStringLiteral("5"), channel, 4'000'000'000, key};
    const QList<QPair<QString, QString>> odd{
        {QStringLiteral("127.0.0.1"), good},
        {QStringLiteral("127.0.0.1:0"), good},
        {QStringLiteral("127.0.0.1:99999"), good},
        {QStringLiteral("no-such-relay.invalid:5000"), good},
        {QStringLiteral("0.0.0.0:5000"), good},
        {QStringLiteral("[::]:5000"), good},
        {QStringLiteral("127.0.0.1:9"), good}, // nothing listens: no answer
        {QStringLiteral("[::1]:9"), good},
        {QStringLiteral("udp://"), good},
        {QString(10'000, u'x') + QStringLiteral(":5000"), good},
        {relay.address(), QStringLiteral("garbage")},
        {relay.address(), relay.mintToken(5, channel, key, -60)}, // expired
        {relay.address(), rtctoken::sign(forgedClaims, "not the relay's secret")},
        {relay.address(), QString()},
    };
    TurnProbe probe;
    double longestTurn = 0;
    double rssAfterFirst = 0;
    int fdsAfterFirst = 0;
    auto attempt = [&](const QString &server, const QString &token, bool expectJoin) {
        const int before = outcomes;
        call(engine, "create");
        probe.reset();
        const bool started = call(engine, "join",
                                  Json{{"appId", "bench"}, {"channelId", json::toStd(channel)}, {"userId", "5"},
                                       {"token", json::toStd(token)}, {"nick", nullptr},
                                       {"gslbServer", json::toStd(server)}});
        if (started)
            (void)QTest::qWaitFor([&] { return outcomes > before; }, 5000);
        if (expectJoin)
            wait(300);
        longestTurn = std::max(longestTurn, probe.longestMs());
        call(engine, "leave");
        call(engine, "destroy");
        if (qEnvironmentVariableIsSet("JIXUN_BENCH_TRACE"))
        {
            QMap<QString, int> kinds;
            for (const QFileInfo &f : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
                ++kinds[f.symLinkTarget().section(u':', 0, 0).section(u'/', -1)];
            QStringList k;
            for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
                k << it.key() + u'=' + QString::number(it.value());
            std::fprintf(stderr, "attempt %s: fds %d rss %.1f %s\n", qPrintable(server.left(30)), openFiles(),
                         benchutil::residentMb(), qPrintable(k.join(u' ')));
        }
    };
    for (int round = 0; round < 20; ++round) {
        const auto &[server, token] = odd.at(round % odd.size());
        attempt(server, token, false);
        if (round == 0) {
            rssAfterFirst = benchutil::residentMb();
            fdsAfterFirst = openFiles();
        }
    }
    const int goodRounds = qEnvironmentVariableIntValue("JIXUN_BENCH_GOOD_ATTEMPTS");
    double rssAfterFirstGood = 0;
    for (int round = 0; round < (goodRounds > 0 ? goodRounds : 20); ++round) {
        attempt(relay.address(), good, true);
        if (round == 0)
            rssAfterFirstGood = benchutil::residentMb();
    }
    wait(500);
    const double rssGrowth = benchutil::residentMb() - rssAfterFirst;
    const int fdGrowth = openFiles() - fdsAfterFirst;

    // A hang-up while the relay's name is looked up: answered at once, not after the lookup.
    call(engine, "create");
    auto joining = engine.invoke(QStringLiteral("join"),
                                 Json{{"appId", "bench"}, {"channelId", json::toStd(channel)}, {"userId", "5"},
                                      {"token", json::toStd(good)}, {"nick", nullptr},
                                      {"gslbServer", "no-such-relay.invalid:5000"}});
    QElapsedTimer hangClock;
    hangClock.start();
    call(engine, "leave");
    call(engine, "destroy");
    const double hangupMs = double(hangClock.nsecsElapsed()) / 1e6;
    QCoro::waitFor(std::move(joining));
    call(peer, "destroy");

    std::printf("\n== call attempts (%s)\n", devices ? "sound server" : "app sinks");
    printRow("resident memory after 20 odd + 20 good attempts", mb(rssGrowth), "<= 5 MB");
    printRow("  of which after the first good one", mb(rssGrowth + rssAfterFirst - rssAfterFirstGood), "reference");
    printRow("open files after them, beside after the first", QString::asprintf("%+d", fdGrowth), "0");
    printRow("longest UI-thread turn of an attempt (CPU)", ms(longestTurn), "<= 16 ms");
    printRow("hang-up during a relay name lookup", ms(hangupMs), "<= 16 ms");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int soakSeconds = 60;
    QByteArray modes = "one,appsink,pulse";
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("--soak-seconds="))
            soakSeconds = std::max(10, a.mid(15).toInt());
        else if (a.startsWith("--modes="))
            modes = a.mid(8);
    }

    if (modes == "one-appsink" || modes == "one-pulse")
        return runOneEnd(modes == "one-pulse");
    RelayThread relayThread;
    RtcRelay &relay = relayThread.relay();
    if (!relayThread.started()) {
        std::printf("relay: no UDP port\n");
        return 1;
    }
    Idle idle;
    idle.rss = benchutil::residentMb();
    const double idleCpu0 = cpuSeconds();
    wait(3000);
    idle.cpuPct = (cpuSeconds() - idleCpu0) / 3.0 * 100;

    std::printf("call_audio_bench: two engines through the relay on loopback, jitter buffer %d ms\n",
                RtcEngineOptions().jitterMs);
    std::printf("%-52s %14s %16s\n", "figure", "measured", "goal/reference");
    printRow("resident memory of the idle process (ref)", mb(idle.rss), "reference");
    std::fflush(stdout);
    if (modes.contains("one")) {
        runOneEndChild("one-appsink");
        runOneEndChild("one-pulse");
    }
    if (modes.contains("appsink") && !modes.contains("attempts-only"))
        runCall("app sinks", relayThread, idle, false, soakSeconds);
    if (modes.contains("pulse") && !modes.contains("attempts-only")) {
        if (!PulseServer::available()) {
            std::printf("\n== mode: sound server: skipped, pulseaudio is not installed\n");
        } else {
            PulseServer pulse({QStringLiteral("a"), QStringLiteral("b")},
                              {{QStringLiteral("a"), int(kToneHz)}, {QStringLiteral("b"), int(kPeerHz)}});
            if (!pulse.start())
                std::printf("\n== mode: sound server: the daemon did not start\n");
            else
                runCall("sound server (PulseAudio, null devices)", relayThread, idle, true, soakSeconds);
        }
    }
    {
        PulseServer pulse({QStringLiteral("a")}, {{QStringLiteral("a"), 440}});
        const bool devices = modes.contains("pulse") && PulseServer::available() && pulse.start();
        runAttempts(relay, devices);
    }
    return 0;
}
