// The voice engine through the test server's relay on loopback: two engines with test
// tones hear each other and not themselves; refused, expired and unanswered joins; a peer
// that leaves or falls silent; a leave and destroy that free the call for the next one;
// packets from a stranger or with a bad SRTP tag never reach the output; a flood of new
// streams from the relay's address holds no memory; on a private sound
// server, a microphone that delivers in bursts and a sound server that goes away mid-call.
#include "audio_probe.h"
#include "test_support.h"
#include "build_speed.h"
#include "pulse_server.h"
#include "rtc_relay.h"

#include "core/rtc/relay_protocol.h"
#include "core/store/call_store.h"
#include "platform/audio_input.h"
#include "platform/capture_clock.h"
#include "platform/gst_rtc_engine.h"
#include "platform/pulse_link.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <QDateTime>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QTest>
#include <QDir>
#include <csignal>
#include <QUdpSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <atomic>
#include <random>

namespace {

// One engine with a tone for a microphone and a recorder for a speaker.
struct Side {
    PcmRecorder heard;
    QList<Json> events;
    std::unique_ptr<GstRtcEngine> engine;

    explicit Side(int hz, int joinTimeoutMs = 5000, int silenceMs = 10000)
    {
        RtcEngineOptions o;
        o.toneHz = hz;
        o.output = [this](const QByteArray &pcm) { heard.append(pcm); };
        o.joinTimeoutMs = joinTimeoutMs;
        o.silenceMs = silenceMs;
        engine = std::make_unique<GstRtcEngine>(o);
        QObject::connect(engine.get(), &RtcEngine::event, engine.get(), [this](const Json &e) { events.append(e); });
    }
    // On the sound server's devices, as the client runs.
    explicit Side(const RtcEngineOptions &o) : engine(std::make_unique<GstRtcEngine>(o))
    {
        QObject::connect(engine.get(), &RtcEngine::event, engine.get(), [this](const Json &e) { events.append(e); });
    }
    QString call(const char *method, Json args = Json::object())
    {
        return QCoro::waitFor(engine->invoke(QString::fromLatin1(method), std::move(args)));
    }
    QString join(const QString &channel, const QString &token, const Json &server)
    {
        if (QString e = call("create"); !e.isEmpty())
            return e;
        return call("join", Json{{"appId", "app"},
                                 {"channelId", json::toStd(channel)},
                                 {"userId", "1"},
                                 {"token", json::toStd(token)},
                                 {"nick", nullptr},
                                 {"gslbServer", server}});
    }
    int count(const char *type) const
    {
        int n = 0;
        for (const Json &e : events)
            n += e.value("type", "") == type;
        return n;
    }
    QString failCode() const
    {
        for (const Json &e : events)
            if (e.value("type", "") == "join_fail")
                return json::str(e, "code");
        return {};
    }
    // The share of the last `ms` of output at `hz`.
    double share(double hz, int ms = 600) const { return toneShare(heard.last(ms), hz); }
    // The share of 100 ms windows of the last `ms` that hold `hz`.
    double windowsWith(double hz, int ms) const { return windowsHolding(heard.last(ms), hz); }
    // The share of 100 ms windows of `s` that hold `hz`.
    static double windowsHolding(const QVector<qint16> &s, double hz)
    {
        const qsizetype w = PcmRecorder::kRate / 10;
        int total = 0, with = 0;
        for (qsizetype i = 0; i + w <= s.size(); i += w, ++total)
            with += toneShare(s.constData() + i, w, hz) > 0.3;
        return total ? double(with) / total : 0;
    }
    // What was heard from the first 20 ms that hold `hz` on (empty before).
    QVector<qint16> fromFirst(double hz) const
    {
        const QVector<qint16> s = heard.last(30000);
        const qsizetype w = PcmRecorder::kRate / 50;
        for (qsizetype i = 0; i + w <= s.size(); i += w)
            if (toneShare(s.constData() + i, w, hz) > 0.5)
                return s.mid(i);
        return {};
    }
};

constexpr int kWait = 8000;

// What the process holds on its heap now (every thread's arena).
// What a speaker plays, heard from its monitor on the sound server (opened again after
// the server comes back); once armed, the moment a tone first shows in it.
class SpeakerEar
{
public:
    // The monitor of `speaker`, or `source` itself.
    explicit SpeakerEar(QString speaker, bool source = false)
        : m_monitor(source ? speaker : speaker + QStringLiteral(".monitor"))
    {
        m_link.onRecorded = [this](const char *data, size_t bytes, qint64) {
            heard.append(QByteArray(data, qsizetype(bytes)));
            listen();
        };
        m_link.start();
    }
    // From now on, `heardAtMs` is when `hz` first fills 20 ms of what was heard (-1 until
    // then), on a clock all ears share.
    void arm(double hz)
    {
        m_hz = hz;
        m_heardAtMs = -1;
        m_armed = true;
    }
    qint64 heardAtMs() const { return m_heardAtMs; }
    // Whether any 20 ms of `s` holds `hz` as an armed ear hears it.
    static bool holds(const QVector<qint16> &s, double hz)
    {
        const qsizetype w = PcmRecorder::kRate / 50;
        for (qsizetype i = 0; i + w <= s.size(); i += w)
            if (toneShare(s.constData() + i, w, hz) > 0.5)
                return true;
        return false;
    }
    bool open()
    {
        heard.clear();
        return m_link.openDevice(rtcmedia::Device::microphone, m_monitor, 3000);
    }
    void close() { m_link.closeDevice(rtcmedia::Device::microphone); }
    PcmRecorder heard;

private:
    // The link's thread.
    void listen()
    {
        if (m_armed && holds(heard.last(20), m_hz)) {
            m_heardAtMs = clock().elapsed();
            m_armed = false;
        }
    }
    static const QElapsedTimer &clock()
    {
        static const QElapsedTimer c = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return c;
    }

    QString m_monitor;
    std::atomic<double> m_hz{0};
    std::atomic<bool> m_armed{false};
    std::atomic<qint64> m_heardAtMs{-1};
    rtcmedia::PulseLink m_link; // last: its thread stops before the rest goes
};

// An engine on the private sound server's devices: `microphone` (by default the steady
// 440 Hz one) and `speaker`.
RtcEngineOptions onDevices(const QString &microphone = QStringLiteral("mic_a.monitor"),
                           const QString &speaker = QStringLiteral("spk_a"))
{
    RtcEngineOptions o;
    o.microphone = microphone;
    o.speaker = speaker;
    return o;
}

} // namespace

class VoiceEngineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void twoEnginesHearEachOther();
    void lostPacketsAreConcealed();
    void refusedJoins_data();
    void refusedJoins();
    void peerLeavesOrFallsSilent_data();
    void peerLeavesOrFallsSilent();
    void strangersAndBadTagsAreNeverPlayed();
    void floodOfNewStreamsHoldsNoMemory();
    void echoMemberPlaysOnesOwnVoiceBack();
    void withoutAudioDevicesTheCallStillRuns_data();
    void withoutAudioDevicesTheCallStillRuns();
    void attemptsLeaveNothingBehind();
    void captureClockFollowsTheDevice_data();
    void captureClockFollowsTheDevice();
    void burstyMicrophoneSendsASteadyStream();
    void microphoneMovedToAnotherSource();
    void soundServerGoesAwayMidCall();
    void speakersSoundSoonAfterTheServerReturns_data();
    void speakersSoundSoonAfterTheServerReturns();
    void callKeepsItsDelayAfterTheServerStalls_data();
    void callKeepsItsDelayAfterTheServerStalls();
    void stalledSoundServerDoesNotDelayTheJoin();
    void firstWordsAfterJoiningAreHeard();

private:
    Json server() const { return json::toStd(m_relay.address()); }
    QString token(qint64 uid, const QString &channel, qint64 ttl = 600) const
    {
        return m_relay.mintToken(uid, channel, m_key, ttl);
    }
    // Both sides joined and hearing each other.
    void joinPair(Side &a, Side &b, const QString &channel)
    {
        QCOMPARE(a.join(channel, token(1, channel), server()), QString());
        QCOMPARE(b.join(channel, token(2, channel), server()), QString());
        QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok"), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.count("join_ok"), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(a.heard.sampleCount() > PcmRecorder::kRate && b.heard.sampleCount() > PcmRecorder::kRate,
                                 kWait);
    }

    RtcRelay m_relay;
    QByteArray m_key = RtcRelay::newKey();
};

void VoiceEngineTest::initTestCase() { QVERIFY(m_relay.start()); }

void VoiceEngineTest::init()
{
    m_relay.setSilenceMs(10000);
    m_relay.setMute(false);
    m_relay.setTamper(false);
    m_relay.setTap(nullptr);
}

void VoiceEngineTest::twoEnginesHearEachOther()
{
    Side a(440), b(660);
    joinPair(a, b, QStringLiteral("p_1_2"));
    QCOMPARE(m_relay.memberCount(QStringLiteral("p_1_2")), 2);
    QVERIFY2(a.share(660) > 0.5, qPrintable(QString::number(a.share(660))));
    QVERIFY2(a.share(440) < 0.05, qPrintable(QString::number(a.share(440))));
    QVERIFY2(b.share(440) > 0.5, qPrintable(QString::number(b.share(440))));
    QVERIFY2(b.share(660) < 0.05, qPrintable(QString::number(b.share(660))));

    // Muted, A keeps sending (silence): B hears no tone but does not take A for gone.
    QCOMPARE(a.call("muteMic", Json{{"mute", true}}), QString());
    QTest::qWait(400);
    b.heard.clear();
    QTRY_VERIFY_WITH_TIMEOUT(b.heard.sampleCount() > PcmRecorder::kRate / 2, kWait);
    QVERIFY(b.share(440, 500) < 0.05);
    QCOMPARE(b.count("remote_left"), 0);
    QCOMPARE(m_relay.memberCount(QStringLiteral("p_1_2")), 2);
    QCOMPARE(a.call("muteMic", Json{{"mute", false}}), QString());
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 300) > 0.5, kWait);

    // Leave and destroy free the call at once; a new create and join works.
    QCOMPARE(a.call("leave"), QString());
    QCOMPARE(a.call("destroy"), QString());
    QCOMPARE(a.engine->localPort(), quint16(0));
    QTRY_COMPARE_WITH_TIMEOUT(b.count("remote_left"), 1, kWait);
    a.heard.clear();
    QCOMPARE(a.join(QStringLiteral("p_1_2"), token(1, QStringLiteral("p_1_2")), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok"), 2, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(a.heard.sampleCount() > PcmRecorder::kRate / 2, kWait);
    QVERIFY(a.share(660, 300) > 0.5);

    // The last member gone, the channel is forgotten.
    a.call("destroy");
    b.call("destroy");
    QTRY_COMPARE(m_relay.channelCount(), 0);
}

void VoiceEngineTest::lostPacketsAreConcealed()
{
    // A fifth of the packets lost on the way: the decoder fills every gap, so the peer
    // hears a stream as long as the time that passed, and the tone throughout.
    Side a(440), b(660);
    const QString channel = QStringLiteral("p_21_22");
    QCOMPARE(a.join(channel, token(21, channel), server()), QString());
    QCOMPARE(b.join(channel, token(22, channel), server()), QString());
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 300) > 0.5, kWait);
    m_relay.setDropRate(0.2);
    QTest::qWait(300);
    const qsizetype before = b.heard.sampleCount();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);
    const double heardMs = double(b.heard.sampleCount() - before) * 1000 / PcmRecorder::kRate;
    const double ratio = heardMs / double(clock.elapsed());
    m_relay.setDropRate(0);
    QVERIFY2(ratio > 0.92, qPrintable(QString::number(ratio)));
    // The stream's length above is what concealment gives; the tone is asked of most tenths of
    // a second, not all: on a busy machine the sound server itself may miss a period or two.
    const double windows = b.windowsWith(440, 2500);
    QVERIFY2(windows >= 0.8, qPrintable(QString::number(windows)));
    QCOMPARE(b.count("remote_left"), 0);
    a.call("destroy");
    b.call("destroy");
}

void VoiceEngineTest::refusedJoins_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("signed by someone else") << "forged" << "denied" << "服务器拒绝";
    QTest::newRow("expired") << "expired" << "expired" << "通话凭证已过期";
    QTest::newRow("relay does not answer") << "mute" << "timeout" << "连接超时";
    QTest::newRow("no engine address") << "no server" << "no_server" << "没有通话服务器";
    QTest::newRow("not a token") << "garbage" << "bad_token" << "通话凭证无效";
}

void VoiceEngineTest::refusedJoins()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    QFETCH(QString, text);
    const QString channel = QStringLiteral("p_1_3");
    QString t = token(1, channel);
    Json address = server();
    if (kind == u"forged") {
        rtctoken::Claims c{QStringLiteral("1"), channel, QDateTime::currentSecsSinceEpoch() + 600, m_key};
        t = rtctoken::sign(c, "not the server's secret");
    } else if (kind == u"expired") {
        t = token(1, channel, -5);
    } else if (kind == u"mute") {
        m_relay.setMute(true);
    } else if (kind == u"no server") {
        address = nullptr;
    } else if (kind == u"garbage") {
        t = QStringLiteral("rtc-1-p_1_3");
    }
    Side a(440, 700);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(a.join(channel, t, address), QString());
    QCOMPARE(a.count("join_fail"), 0); // reported after the call returned
    QTRY_COMPARE_WITH_TIMEOUT(a.count("join_fail"), 1, kWait);
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(a.failCode(), code);
    QCOMPARE(a.count("join_ok"), 0);
    QCOMPARE(CallStore::joinFailureText(a.failCode()), text);
    QCOMPARE(a.engine->localPort(), quint16(0)); // released
    QCOMPARE(m_relay.memberCount(channel), 0);
}

void VoiceEngineTest::peerLeavesOrFallsSilent_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("leaves") << "leave";
    QTest::newRow("silent, the relay tells") << "relay";
    QTest::newRow("silent, the engine notices") << "engine";
}

void VoiceEngineTest::peerLeavesOrFallsSilent()
{
    QFETCH(QString, how);
    if (how == u"relay")
        m_relay.setSilenceMs(500);
    Side a(440, 5000, how == u"engine" ? 600 : 10000);
    auto b = std::make_unique<Side>(660);
    joinPair(a, *b, QStringLiteral("p_1_4"));
    QElapsedTimer clock;
    clock.start();
    if (how == u"leave")
        b->call("leave");
    else
        b.reset(); // gone without a word: its packets just stop
    QTRY_COMPARE_WITH_TIMEOUT(a.count("remote_left"), 1, kWait);
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(200);
    QCOMPARE(a.count("remote_left"), 1); // once
    a.call("destroy");
}

void VoiceEngineTest::strangersAndBadTagsAreNeverPlayed()
{
    Side a(440), b(660);
    joinPair(a, b, QStringLiteral("p_1_2"));

    // Every forwarded packet's tag spoilt: nothing of A is played any more.
    m_relay.setTamper(true);
    QTest::qWait(400);
    b.heard.clear();
    QTest::qWait(1000);
    QVERIFY2(b.share(440, 1000) < 0.02, qPrintable(QString::number(b.share(440, 1000))));
    m_relay.setTamper(false);
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 300) > 0.5, kWait);

    // A gone, C speaks alone in another channel under the same key; a stranger replays its
    // packets to B directly and to the relay. Neither path may reach B's output.
    a.call("destroy");
    Side c(880);
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
    const quint16 bPort = b.engine->localPort();
    int replayed = 0;
    m_relay.setTap([&](const QString &channel, const QString &, const QByteArray &packet) {
        if (channel != u"p_9_9")
            return;
        stranger.writeDatagram(packet, QHostAddress::LocalHost, bPort);
        stranger.writeDatagram(packet, QHostAddress::LocalHost, m_relay.port());
        ++replayed;
    });
    QCOMPARE(c.join(QStringLiteral("p_9_9"), token(3, QStringLiteral("p_9_9")), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(c.count("join_ok"), 1, kWait);
    const int strangersBefore = m_relay.strangerPackets();
    QTRY_VERIFY_WITH_TIMEOUT(replayed > 20, kWait);
    b.heard.clear();
    const int from = replayed;
    QTRY_VERIFY_WITH_TIMEOUT(replayed > from + 60, kWait);
    QVERIFY2(b.share(880, 1000) < 0.02, qPrintable(QString::number(b.share(880, 1000))));
    QVERIFY(m_relay.strangerPackets() > strangersBefore);
    m_relay.setTap(nullptr);
    c.call("destroy");
}

void VoiceEngineTest::floodOfNewStreamsHoldsNoMemory()
{
    // From the relay's own address, 100 000 packets shaped as the call's audio, each with
    // a stream id (SSRC) of its own and a tag no key made: while the peer speaks, and again
    // after it left (its stream is forgotten, so new ones are tried). The heap stays where
    // it was, the peer is heard throughout and after it comes back, and the hang-up gives
    // back what the call held.
    Side a(440), b(660);
    const QString channel = QStringLiteral("p_23_24");
    joinPair(a, b, channel);
    const quint16 bPort = b.engine->localPort();
    std::mt19937 random(23);
    QByteArray packet(12 + 80 + 10, '\0');
    packet[0] = char(0x80);
    packet[1] = char(111);
    auto flood = [&] {
        for (int i = 0; i < 100'000; ++i) {
            qToBigEndian<quint16>(quint16(random()), packet.data() + 2);
            qToBigEndian<quint32>(random(), packet.data() + 4);
            qToBigEndian<quint32>(random(), packet.data() + 8);
            qToBigEndian<quint32>(random(), packet.data() + packet.size() - 4);
            m_relay.inject(bPort, packet);
            // In bursts the receiving socket's buffer holds: the packets reach the engine
            // instead of being dropped by the kernel.
            if (i % 100 == 99)
                QTest::qWait(1);
        }
    };
    auto heardAgain = [&b] {
        const qsizetype heard = b.heard.sampleCount();
        return QTest::qWaitFor([&] { return b.heard.sampleCount() > heard + PcmRecorder::kRate / 2; }, kWait) &&
               b.share(440, 400) > 0.5;
    };
    const qint64 before = testsupport::heapInUse();
    flood();
    QVERIFY(heardAgain());
    QCOMPARE(b.count("remote_left"), 0);
    qint64 grownKb = (testsupport::heapInUse() - before) / 1024;
    QVERIFY2(grownKb < 5 * 1024, qPrintable(QStringLiteral("%1 KiB more on the heap").arg(grownKb)));

    QCOMPARE(a.call("leave"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(b.count("remote_left"), 1, kWait);
    flood();
    grownKb = (testsupport::heapInUse() - before) / 1024;
    QVERIFY2(grownKb < 5 * 1024, qPrintable(QStringLiteral("%1 KiB more on the heap, peer gone").arg(grownKb)));
    QCOMPARE(a.join(channel, token(23, channel), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok"), 2, kWait);
    QVERIFY(heardAgain()); // another stream of the same key: the peer back

    a.call("destroy");
    b.call("destroy");
    const qint64 leftKb = (testsupport::heapInUse() - before) / 1024;
    QVERIFY2(leftKb < 0, qPrintable(QStringLiteral("%1 KiB more on the heap after the hang-up").arg(leftKb)));
}

void VoiceEngineTest::echoMemberPlaysOnesOwnVoiceBack()
{
    // The demo's friend: a member inside the relay that sends each packet back to its
    // sender later. The echoed packets carry the sender's own stream, which its receiving
    // side has never seen: they are played, a delay late.
    const QString channel = QStringLiteral("p_1_10002");
    m_relay.addEcho(channel, 400);
    Side a(440);
    QCOMPARE(a.join(channel, token(1, channel), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok"), 1, kWait);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(a.share(440, 100) > 0.5, kWait);
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(500);
    QVERIFY(a.share(440, 400) > 0.5);
    QCOMPARE(a.count("remote_left"), 0);
    a.call("destroy");
    QTRY_VERIFY(!m_relay.hasChannel(channel)); // the echo goes with the last member
}

void VoiceEngineTest::withoutAudioDevicesTheCallStillRuns_data()
{
    QTest::addColumn<bool>("standIn");
    QTest::newRow("nothing stands in") << false;
    QTest::newRow("the stand-in microphone") << true;
}

void VoiceEngineTest::withoutAudioDevicesTheCallStillRuns()
{
    // No sound server to reach: no microphone, no speaker. The engine the program makes
    // joins all the same. Without a stand-in it sends silence (so the peer keeps hearing a
    // stream) and says the microphone is missing; the recorder's stand-in microphone
    // (JIXUN_FAKE_MIC=1) serves the call with its tone instead.
    QFETCH(bool, standIn);
    const QByteArray pulse = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/jixun-test");
    if (standIn)
        qputenv("JIXUN_FAKE_MIC", "1");
    const auto unset = qScopeGuard([] { qunsetenv("JIXUN_FAKE_MIC"); });
    const std::unique_ptr<RtcEngine> bare = RtcEngine::createDefault();
    QList<Json> events;
    connect(bare.get(), &RtcEngine::event, this, [&events](const Json &e) { events.append(e); });
    Side b(660, 5000, 600);
    const QString channel = QStringLiteral("p_1_5");
    QCOMPARE(QCoro::waitFor(bare->invoke(QStringLiteral("create"), Json::object())), QString());
    QCOMPARE(QCoro::waitFor(bare->invoke(QStringLiteral("join"),
                                         Json{{"appId", "app"}, {"channelId", json::toStd(channel)}, {"userId", "1"},
                                              {"token", json::toStd(token(1, channel))}, {"nick", nullptr},
                                              {"gslbServer", server()}})),
             QString());
    QCOMPARE(b.join(channel, token(2, channel), server()), QString());
    auto has = [&events](const char *type) {
        return std::any_of(events.cbegin(), events.cend(), [type](const Json &e) { return e.value("type", "") == type; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(has("join_ok"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(b.heard.sampleCount() > PcmRecorder::kRate, kWait);
    if (standIn) {
        QTRY_VERIFY_WITH_TIMEOUT(b.share(FakeAudioInput::kToneHz, 500) > 0.5, kWait);
        QVERIFY(!has("no_microphone"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(has("no_microphone"), kWait);
        QVERIFY(b.share(FakeAudioInput::kToneHz, 500) < 0.05);
    }
    QVERIFY(b.share(660, 500) < 0.05);
    QCOMPARE(b.count("remote_left"), 0); // silence is a stream too
    QCoro::waitFor(bare->invoke(QStringLiteral("destroy"), Json::object()));
    if (pulse.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", pulse);
}

void VoiceEngineTest::attemptsLeaveNothingBehind()
{
    // Calls that join and calls refused by the relay, each left and destroyed: every
    // pipeline and socket goes with its call (the files open after the first stay so).
    auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    Side peer(660);
    const QString channel = QStringLiteral("p_15_16");
    QCOMPARE(peer.join(channel, token(16, channel), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(peer.count("join_ok"), 1, kWait);
    Side a(440, 700);
    qsizetype afterFirst = -1;
    for (int round = 0; round < 6; ++round) {
        const bool good = round % 2 == 0;
        const int outcomes = a.count("join_ok") + a.count("join_fail");
        QCOMPARE(a.join(channel, good ? token(15, channel) : token(15, channel, -5), server()), QString());
        QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok") + a.count("join_fail"), outcomes + 1, kWait);
        if (good)
            QTRY_VERIFY_WITH_TIMEOUT(a.heard.sampleCount() > 0, kWait);
        QCOMPARE(a.call("leave"), QString());
        QCOMPARE(a.call("destroy"), QString());
        if (afterFirst < 0)
            afterFirst = openFiles();
    }
    QCOMPARE(a.count("join_ok"), 3);
    // A loaded machine may still be closing the last call's sockets; a leak never closes.
    QTRY_COMPARE_WITH_TIMEOUT(openFiles(), afterFirst, kWait);
    peer.call("destroy");
}

void VoiceEngineTest::captureClockFollowsTheDevice_data()
{
    QTest::addColumn<QString>("device");
    for (const char *d : {"10 ms pieces, late by up to 15 ms", "2 s blocks ahead of their time",
                          "a stall of 20 s, then its backlog at once", "moved to a source of 2 s blocks after their time",
                          "resumed after 20 s without its backlog", "a clock 0.5 % slow", "a clock 0.5 % fast"})
        QTest::newRow(d) << QString::fromLatin1(d);
}

// What a microphone hands over, in pieces of any size, is timed by its position in the
// stream: the first samples of every delivery are heard as they come (a device that
// delivers ahead hands over what is heard from now on), and a backlog after a stall is
// what was heard meanwhile, however the pieces come.
void VoiceEngineTest::captureClockFollowsTheDevice()
{
    QFETCH(QString, device);
    constexpr qint64 kRate = 48000, kMs = 1000;
    CaptureClock clock(kRate);
    std::mt19937 random(7);
    qint64 now = 0;
    qint64 worstUs = 0; // the furthest a delivery's first sample was timed from its arrival
    qint64 backlogFirstUs = 0, backlogLastUs = 0;
    // `frames` delivered at `now` as pieces of `piece` frames that come at once; only a
    // delivery from `judgeFrom` on counts.
    const auto deliver = [&](qint64 frames, qint64 piece = 0, qint64 judgeFrom = 0) {
        qint64 first = 0;
        for (qint64 done = 0; done < frames; done += piece ? piece : frames) {
            const qint64 at = clock.deliver(std::min(piece ? piece : frames, frames - done), now);
            if (done == 0)
                first = at;
        }
        if (now >= judgeFrom)
            worstUs = std::max(worstUs, std::abs(first - now));
        return first;
    };
    const auto pieces = [&](qint64 forMs, double rate = 1.0, qint64 judgeFrom = 0) {
        for (qint64 end = now + forMs * kMs; now < end; now += 10 * kMs) {
            const qint64 late = device.startsWith(u"10 ms") ? std::uniform_int_distribution<qint64>(0, 15)(random) : 0;
            now += late * kMs;
            deliver(qint64(std::llround(480 * rate)), 0, judgeFrom);
            now -= late * kMs;
        }
    };
    if (device.startsWith(u"10 ms")) {
        pieces(10000);
    } else if (device.startsWith(u"2 s blocks ahead")) {
        for (int i = 0; i < 10; ++i, now += 2000 * kMs)
            deliver(2 * kRate, 1920);
    } else if (device.startsWith(u"a stall")) {
        pieces(3000);
        now += 20000 * kMs;
        backlogFirstUs = clock.timeOf(clock.position()) - now;
        deliver(20 * kRate, 1920, now + 1);
        backlogLastUs = clock.timeOf(clock.position()) - now;
        pieces(5000);
    } else if (device.startsWith(u"moved")) {
        pieces(3000);
        clock.restart();
        // The source's first block comes two seconds after the move, two seconds long.
        for (int i = 0; i < 5; ++i) {
            now += 2000 * kMs;
            deliver(2 * kRate, 1920);
        }
    } else if (device.startsWith(u"resumed")) {
        pieces(3000);
        now += 20000 * kMs;
        const qint64 resumed = now;
        pieces(8000, 1.0, resumed + CaptureClock::kWindowUs + 20 * kMs);
    } else {
        pieces(60000, device.contains(u"slow") ? 0.995 : 1.005);
    }
    QVERIFY2(worstUs <= 40 * kMs, qPrintable(QStringLiteral("a delivery timed %1 ms from its arrival").arg(worstUs / 1000)));
    if (device.startsWith(u"a stall")) {
        // The backlog's first samples are twenty seconds old, its last ones current.
        QVERIFY2(backlogFirstUs < -19900 * kMs && backlogLastUs > -40 * kMs,
                 qPrintable(QStringLiteral("%1 ms, %2 ms").arg(backlogFirstUs / 1000).arg(backlogLastUs / 1000)));
    }
}

void VoiceEngineTest::burstyMicrophoneSendsASteadyStream()
{
    // PulseAudio's sine source hands over its samples every 2 s, 2 s at a time. The sent
    // stream stays steady: the peer hears the tone throughout from its first sound on (the
    // first burst too, which may come before the device's opening is through), and nobody
    // takes the quiet between bursts for a peer that left.
    if (!PulseServer::available())
        QSKIP("pulseaudio is not installed: no sound server to run the call on");
    PulseServer pulse({QStringLiteral("a")}, {}, 440);
    QVERIFY(pulse.start());
    Side a(onDevices(QStringLiteral("bursty")));
    Side b(660, 5000, 1500);
    // Users of their own: the relay keeps the earlier tests' silent members for a while.
    const QString channel = QStringLiteral("p_11_12");
    QCOMPARE(a.join(channel, token(11, channel), server()), QString());
    QCOMPARE(b.join(channel, token(12, channel), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok"), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.count("join_ok"), 1, kWait);
    QCOMPARE(a.count("no_microphone"), 0);
    // Four seconds of the call from the tone's first sound at B.
    QVector<qint16> heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard = b.fromFirst(440)).size() >= 4 * PcmRecorder::kRate, 3 * kWait);
    heard.resize(4 * PcmRecorder::kRate);
    const double steady = Side::windowsHolding(heard, 440);
    QVERIFY2(steady >= 0.9, qPrintable(QString::number(steady)));
    QCOMPARE(b.count("remote_left"), 0);
    QCOMPARE(a.count("remote_left") + a.count("join_fail"), 0);
    a.call("destroy");
    b.call("destroy");
}

// A sound settings panel moves the call's microphone to another source mid-call: to one
// that delivers two seconds at a time, the peer hears it throughout (a cut by the size of
// the pieces sent a fifth of a second of every two); and back, at once, not after the
// blocks' seconds.
void VoiceEngineTest::microphoneMovedToAnotherSource()
{
    if (!PulseServer::available() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        QSKIP("pulseaudio or pactl is not installed: no sound server to run the call on");
    PulseServer pulse({QStringLiteral("a")}, {{QStringLiteral("a"), 440, 10}}, 550);
    QVERIFY(pulse.start());
    Side a(onDevices()), b(880, 5000, 3000);
    const QString channel = QStringLiteral("p_29_30");
    QCOMPARE(a.join(channel, token(29, channel), server()), QString());
    QCOMPARE(b.join(channel, token(30, channel), server()), QString());
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 300) > 0.5, kWait);
    // The call's is the one recording stream of a client (the daemon's loopbacks are its own).
    QProcess list;
    list.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    QVERIFY(list.waitForFinished(10000));
    QStringList ours;
    for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n'))
        if (line.contains(QLatin1String("protocol-native")))
            ours << line.section(u'\t', 0, 0);
    QCOMPARE(ours.size(), 1);
    const auto moveTo = [&ours](const QString &source) {
        return QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("move-source-output"), ours[0], source}) == 0;
    };

    QVERIFY(moveTo(QStringLiteral("bursty")));
    QVector<qint16> heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard = b.fromFirst(550)).size() >= 6 * PcmRecorder::kRate, 3 * kWait);
    heard.resize(6 * PcmRecorder::kRate);
    const double steady = Side::windowsHolding(heard, 550);
    QVERIFY2(steady >= 0.95, qPrintable(QString::number(steady)));

    QElapsedTimer back;
    back.start();
    QVERIFY(moveTo(QStringLiteral("mic_a.monitor")));
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 100) > 0.5, kWait);
    QVERIFY2(back.elapsed() <= 1000, qPrintable(QStringLiteral("the first source heard again after %1 ms").arg(back.elapsed())));
    QCOMPARE(b.count("remote_left") + a.count("remote_left"), 0);
    a.call("destroy");
    b.call("destroy");
}

void VoiceEngineTest::soundServerGoesAwayMidCall()
{
    // The sound server dies mid-call: the call and its stream stay (silence, so the peer
    // does not take us for gone), the microphone is said missing, and picked up again when
    // the server is back.
    if (!PulseServer::available())
        QSKIP("pulseaudio is not installed: no sound server to run the call on");
    PulseServer pulse({QStringLiteral("a")}, {{QStringLiteral("a"), 440}});
    QVERIFY(pulse.start());
    RtcEngineOptions o = onDevices();
    o.deviceRetryMs = 300;
    Side a(o);
    Side b(660, 5000, 1500);
    int fromA = 0;
    m_relay.setTap([&fromA](const QString &, const QString &user, const QByteArray &) { fromA += user == u"13"; });
    const QString channel = QStringLiteral("p_13_14");
    QCOMPARE(a.join(channel, token(13, channel), server()), QString());
    QCOMPARE(b.join(channel, token(14, channel), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok"), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.count("join_ok"), 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 300) > 0.5, kWait);

    pulse.stop();
    QTRY_COMPARE_WITH_TIMEOUT(a.count("no_microphone"), 1, kWait);
    // Three more seconds of packets from A (25 a second), twice B's silence limit.
    fromA = 0;
    QTRY_VERIFY_WITH_TIMEOUT(fromA >= 75, kWait);
    QCOMPARE(b.count("remote_left"), 0);
    QCOMPARE(a.count("remote_left"), 0);
    QVERIFY(b.share(440, 300) < 0.05);

    QVERIFY(pulse.start());
    QTRY_COMPARE_WITH_TIMEOUT(a.count("microphone_back"), 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 300) > 0.5, kWait);
    QCOMPARE(b.count("remote_left"), 0);
    m_relay.setTap(nullptr);
    a.call("destroy");
    b.call("destroy");
}

void VoiceEngineTest::speakersSoundSoonAfterTheServerReturns_data()
{
    QTest::addColumn<bool>("keptRunning");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<int>("outageMs");
    QTest::addColumn<bool>("blocks");
    QTest::newRow("killed for 2 s") << false << true << 2000 << false;
    QTest::newRow("killed for 8 s") << false << true << 8000 << false;
    QTest::newRow("stopped for 3 s") << false << false << 3000 << false;
    QTest::newRow("killed for 2 s, devices kept running") << true << true << 2000 << false;
    QTest::newRow("stopped for 20 s, devices kept running") << true << false << 20000 << false;
    QTest::newRow("stopped for 20 s, a microphone of 2 s blocks") << true << false << 20000 << true;
}

// Two engines on one sound server, mid-call, the server killed (or stopped) and back: both
// speakers play the other's microphone again within a second, not after what they were
// handed meanwhile (with A's microphone handing over 10 ms pieces, or 2 s blocks). Null sinks that nothing else keeps running take what they play in large
// blocks, and their first after a start only once the two seconds they rendered ahead at
// their start have passed (any player waits for it): there the second counts from that
// first turn.
void VoiceEngineTest::speakersSoundSoonAfterTheServerReturns()
{
    QFETCH(bool, keptRunning);
    QFETCH(bool, killed);
    QFETCH(int, outageMs);
    QFETCH(bool, blocks);
    if (!PulseServer::available())
        QSKIP("pulseaudio is not installed: no sound server to run the call on");
    PulseServer pulse({QStringLiteral("a"), QStringLiteral("b")}, {{QStringLiteral("a"), 440, 10}, {QStringLiteral("b"), 660}},
                      blocks ? 440 : 0);
    pulse.setKeptRunning(keptRunning);
    QVERIFY(pulse.start());
    Side a(onDevices(blocks ? QStringLiteral("bursty") : QStringLiteral("mic_a.monitor"))),
        b(onDevices(QStringLiteral("mic_b.monitor"), QStringLiteral("spk_b")));
    SpeakerEar earA(QStringLiteral("spk_a")), earB(QStringLiteral("spk_b"));
    QVERIFY(earA.open() && earB.open());
    // A source of blocks hands over its next one when its own timer says, however long the
    // server stood still: what A says is heard from then on.
    SpeakerEar mouthA(QStringLiteral("bursty"), true);
    QVERIFY(!blocks || mouthA.open());
    const QString channel = QStringLiteral("p_25_26");
    QCOMPARE(a.join(channel, token(25, channel), server()), QString());
    QCOMPARE(b.join(channel, token(26, channel), server()), QString());
    // Each speaker plays the other's microphone.
    const auto sounding = [&] {
        const QVector<qint16> toA = earA.heard.last(100), toB = earB.heard.last(100);
        return toneShare(toA.constData(), toA.size(), 660) > 0.5 && toneShare(toB.constData(), toB.size(), 440) > 0.5;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sounding(), kWait);

    QElapsedTimer back;
    if (killed) {
        pulse.stop();
        earA.close();
        earB.close();
        QTRY_VERIFY_WITH_TIMEOUT(a.count("no_microphone") == 1 && b.count("no_microphone") == 1, kWait);
        QTest::qWait(outageMs);
        QVERIFY(pulse.start());
        back.start();
        QVERIFY(earA.open() && earB.open());
    } else {
        ::kill(pid_t(pulse.pid()), SIGSTOP);
        QTest::qWait(outageMs);
        ::kill(pid_t(pulse.pid()), SIGCONT);
        back.start();
        earA.heard.clear();
        earB.heard.clear();
        mouthA.heard.clear();
    }
    QTRY_VERIFY_WITH_TIMEOUT(earA.heard.sampleCount() > 0 && earB.heard.sampleCount() > 0, kWait);
    qint64 turnMs = keptRunning ? 0 : back.elapsed();
    if (blocks) {
        QTRY_VERIFY_WITH_TIMEOUT(mouthA.heard.sampleCount() > 0, kWait);
        turnMs = back.elapsed();
    }
    QTRY_VERIFY_WITH_TIMEOUT(sounding(), 30000);
    const qint64 soundMs = back.elapsed();
    QVERIFY2(soundMs - turnMs <= 1000, qPrintable(QStringLiteral("sound %1 ms after the server came back, the devices' "
                                                                 "first turn (or A's next block) after %2 ms")
                                                      .arg(soundMs)
                                                      .arg(turnMs)));
    QCOMPARE(a.count("remote_left") + b.count("remote_left"), 0);
    a.call("destroy");
    b.call("destroy");
}

void VoiceEngineTest::callKeepsItsDelayAfterTheServerStalls_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<bool>("blocks");
    QTest::newRow("stopped for 1.5 s") << 1500 << false;
    QTest::newRow("stopped for 8 s") << 8000 << false;
    QTest::newRow("stopped for 20 s") << 20000 << false;
    QTest::newRow("stopped for 20 s, a source of 2 s blocks") << 20000 << true;
}

// Two engines on one sound server, mid-call, the server stopped and continued: it hands
// over at once all the microphone's samples of the stop and takes what the speaker was
// handed meanwhile. Neither may stay in the call: A's microphone is heard at B's speaker
// within a second of the server's return, and then as soon after it as before the stop.
// A's microphone hands over 10 ms pieces, or two seconds at a time.
void VoiceEngineTest::callKeepsItsDelayAfterTheServerStalls()
{
    QFETCH(int, stallMs);
    QFETCH(bool, blocks);
    if (!PulseServer::available() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        QSKIP("pulseaudio or pactl is not installed: no sound server to run the call on");
    PulseServer pulse({QStringLiteral("a"), QStringLiteral("b")}, {{QStringLiteral("a"), 440, 10}, {QStringLiteral("b"), 660}},
                      blocks ? 440 : 0);
    QVERIFY(pulse.start());
    const QString microphone = blocks ? QStringLiteral("bursty") : QStringLiteral("mic_a.monitor");
    Side a(onDevices(microphone)), b(onDevices(QStringLiteral("mic_b.monitor"), QStringLiteral("spk_b")));
    // What A's microphone picks up and what B's speaker plays, heard alike.
    SpeakerEar mouthA(microphone, true), earB(QStringLiteral("spk_b"));
    QVERIFY(mouthA.open() && earB.open());
    const QString channel = QStringLiteral("p_27_28");
    QCOMPARE(a.join(channel, token(27, channel), server()), QString());
    QCOMPARE(b.join(channel, token(28, channel), server()), QString());
    const auto toneAtB = [&earB](int ms) { return toneShare(earB.heard.last(ms), 440); };
    QTRY_VERIFY_WITH_TIMEOUT(toneAtB(100) > 0.5, kWait);

    // A's microphone muted at the sound server until B's speaker is silent; then unmuted,
    // and the time from its tone at A's microphone to its tone at B's speaker.
    const auto muteMicrophone = [blocks](bool mute) {
        const QString flag = mute ? QStringLiteral("1") : QStringLiteral("0");
        return QProcess::execute(QStringLiteral("pactl"), blocks ? QStringList{QStringLiteral("set-source-mute"), QStringLiteral("bursty"), flag}
                                                                 : QStringList{QStringLiteral("set-sink-mute"), QStringLiteral("mic_a"), flag}) == 0;
    };
    // Silent as the ears listen: no 20 ms of the tone in A's microphone's last delivery nor
    // in B's speaker's last 600 ms. A tone B has only begun to play is a small share of 600
    // ms, and a block of tone handed over just before the mute plays on at B for up to two
    // seconds: neither is silence, and a probe started then times a tone already under way.
    const auto silence = [&] {
        return muteMicrophone(true) && QTest::qWaitFor([&] {
                   return !SpeakerEar::holds(mouthA.heard.last(20), 440) && !SpeakerEar::holds(earB.heard.last(600), 440);
               }, 3 * kWait);
    };
    const auto speakMs = [&]() -> qint64 {
        mouthA.arm(440);
        earB.arm(440);
        if (!muteMicrophone(false) ||
            !QTest::qWaitFor([&] { return mouthA.heardAtMs() >= 0 && earB.heardAtMs() >= 0; }, 3 * kWait))
            return -1;
        return earB.heardAtMs() - mouthA.heardAtMs();
    };
    // A loaded machine may drop a period of sound: a probe that saw that (B heard the tone
    // before A's microphone did) is taken again.
    const auto medianOfThree = [&] {
        std::vector<qint64> ms;
        for (int i = 0; i < 6 && ms.size() < 3; ++i)
            if (const qint64 m = silence() ? speakMs() : -1; m >= 0)
                ms.push_back(m);
        std::sort(ms.begin(), ms.end());
        return ms.size() < 3 ? -1 : ms[1];
    };
    const qint64 before = medianOfThree();
    QVERIFY(before >= 0);

    // Silent through the stop, A speaks once the server has handed over what it owed (so
    // that the tone does not land amid the samples of the stop).
    QVERIFY(silence());
    QElapsedTimer stopped;
    stopped.start();
    mouthA.heard.clear();
    ::kill(pid_t(pulse.pid()), SIGSTOP);
    QTest::qWait(stallMs);
    ::kill(pid_t(pulse.pid()), SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(mouthA.heard.sampleCount() >= stopped.elapsed() * PcmRecorder::kRate / 1000 * 9 / 10, kWait);
    // The first probe after the return; taken again (as above) when a dropped period made B
    // seem to hear the tone before A's microphone did.
    const qint64 backMs = [&] {
        qint64 m = speakMs();
        for (int i = 0; i < 2 && m < 0; ++i)
            m = silence() ? speakMs() : -1;
        return m;
    }();
    const qint64 after = medianOfThree();
    QVERIFY2(backMs >= 0 && backMs <= 1000, qPrintable(QStringLiteral("mouth to ear %1 ms after the server's return").arg(backMs)));
    QVERIFY2(after >= 0 && after - before <= 100,
             qPrintable(QStringLiteral("mouth to ear %1 ms before the stop, %2 ms after").arg(before).arg(after)));
    QCOMPARE(a.count("remote_left") + b.count("remote_left"), 0);
    a.call("destroy");
    b.call("destroy");
}

void VoiceEngineTest::stalledSoundServerDoesNotDelayTheJoin()
{
    // A sound server that takes connections but does not answer (stopped here) holds a
    // device's opening for seconds: the join goes out before.
    if (!PulseServer::available())
        QSKIP("pulseaudio is not installed: no sound server to run the call on");
    PulseServer pulse({QStringLiteral("a")}, {{QStringLiteral("a"), 440}});
    QVERIFY(pulse.start());
    Side a(onDevices());
    ::kill(pid_t(pulse.pid()), SIGSTOP);
    const QString channel = QStringLiteral("p_17_18");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(a.join(channel, token(17, channel), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(a.count("join_ok"), 1, kWait);
    const qint64 joinedMs = clock.elapsed();
    QVERIFY2(joinedMs < 2000, qPrintable(QString::number(joinedMs)));
    // Hanging up while the devices still wait for the server: the call ends at once, it
    // does not wait out the server's time limit.
    clock.restart();
    QCOMPARE(a.call("destroy"), QString());
    const qint64 hungUpMs = clock.elapsed();
    ::kill(pid_t(pulse.pid()), SIGCONT);
    QVERIFY2(hungUpMs < 1000, qPrintable(QString::number(hungUpMs)));
}

void VoiceEngineTest::firstWordsAfterJoiningAreHeard()
{
    // A user speaks right after answering: the microphone's first samples reach the peer
    // at once, not after the devices have settled (it once took two seconds).
    if (!PulseServer::available())
        QSKIP("pulseaudio is not installed: no sound server to run the call on");
    PulseServer pulse({QStringLiteral("a")}, {{QStringLiteral("a"), 440}});
    QVERIFY(pulse.start());
    Side b(660);
    const QString channel = QStringLiteral("p_19_20");
    QCOMPARE(b.join(channel, token(20, channel), server()), QString());
    QTRY_COMPARE_WITH_TIMEOUT(b.count("join_ok"), 1, kWait);
    Side a(onDevices());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(a.join(channel, token(19, channel), server()), QString());
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 60) > 0.5, kWait);
    // Half a second on a quiet machine; the margin is for a loaded one.
    const qint64 heardMs = clock.elapsed();
    QVERIFY2(heardMs < 1000, qPrintable(QString::number(heardMs)));
    a.call("destroy");
    b.call("destroy");
}

QTEST_GUILESS_MAIN(VoiceEngineTest)
#include "voice_engine_test.moc"
