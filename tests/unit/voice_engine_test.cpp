// The voice engine through the test server's relay on loopback: two engines with test
// tones hear each other and not themselves; refused, expired and unanswered joins; a peer
// that leaves or falls silent; a leave and destroy that free the call for the next one;
// packets from a stranger or with a bad SRTP tag never reach the output.
#include "audio_probe.h"
#include "rtc_relay.h"

#include "core/rtc/relay_protocol.h"
#include "core/store/call_store.h"
#include "platform/gst_rtc_engine.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QUdpSocket>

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
};

constexpr int kWait = 8000;

} // namespace

class VoiceEngineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void twoEnginesHearEachOther();
    void refusedJoins_data();
    void refusedJoins();
    void peerLeavesOrFallsSilent_data();
    void peerLeavesOrFallsSilent();
    void strangersAndBadTagsAreNeverPlayed();
    void echoMemberPlaysOnesOwnVoiceBack();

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

    // C speaks alone in another channel under the same key; a stranger replays its
    // packets to B directly and to the relay. Neither path may reach B's output.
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
    QTRY_VERIFY_WITH_TIMEOUT(replayed > 70 && b.heard.sampleCount() > PcmRecorder::kRate, kWait);
    QVERIFY2(b.share(880, 1000) < 0.02, qPrintable(QString::number(b.share(880, 1000))));
    QVERIFY(b.share(440, 1000) > 0.5);
    QVERIFY(m_relay.strangerPackets() > strangersBefore);
    m_relay.setTap(nullptr);
    c.call("destroy");

    // Every forwarded packet's tag spoilt: nothing of A is played any more.
    m_relay.setTamper(true);
    QTest::qWait(400);
    b.heard.clear();
    QTest::qWait(1000);
    QVERIFY2(b.share(440, 1000) < 0.02, qPrintable(QString::number(b.share(440, 1000))));
    m_relay.setTamper(false);
    QTRY_VERIFY_WITH_TIMEOUT(b.share(440, 300) > 0.5, kWait);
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

QTEST_GUILESS_MAIN(VoiceEngineTest)
#include "voice_engine_test.moc"
