// A storm of call invitations from strangers over the real link: every one gets its
// record line, the first rings, the others are refused as busy, and the window is never
// held up for long (the record lines are written a slice at a time, in transactions).
#include "chat_store_fixture.h"
#include "turn_probe.h"

#include "core/media/call_sound_service.h"
#include "core/store/call_store.h"

using namespace chattest;

class CallStormTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CallSoundService::instance().setAudioOutput(QStringLiteral("null"));
        CallStore::install();
        start();
    }
    void init() { reset(); }
    void cleanup() { wait(CallStore::instance().hangup()); }

    void twoThousandStrangersCallAtOnce();
};

void CallStormTest::twoThousandStrangersCallAtOnce()
{
    constexpr int kCallers = 2000;
    for (int i = 0; i < kCallers; ++i) {
        const qint64 from = 500'000 + i;
        m_server.pushFrame(kMe, Json{{"type", "CALL_INVITE"},
                                     {"data",
                                      {{"callId", json::toStd(QStringLiteral("c_1_%1").arg(from))},
                                       {"appId", "app"},
                                       {"channelId", json::toStd(QStringLiteral("p_%1_%2").arg(kMe).arg(from))},
                                       {"fromUid", from},
                                       {"fromNick", "陌生人"},
                                       {"toUid", kMe},
                                       {"token", "t"}}}});
    }
    TurnProbe probe;
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("CALL_BUSY")).size(), kCallers - 1, 60000);
    QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("longest turn %1 ms").arg(probe.longestMs())));
    QCOMPARE(CallStore::instance().callId(), QStringLiteral("c_1_500000"));
    QCOMPARE(CallStore::instance().phase(), CallPhase::ringing);
    QVERIFY(stored(QStringLiteral("call_c_1_501999")));
    QCOMPARE(ConversationDAO().loadAll().size(), kCallers);
}

JIXUN_TEST_MAIN(CallStormTest)
#include "call_storm_test.moc"
