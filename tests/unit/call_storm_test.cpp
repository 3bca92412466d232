// Call invitations over the real link, with the real friend store: a caller on the block
// list is refused without a ring; a storm of invitations from strangers gets every record
// line, the first rings (once), the others are refused as busy, and the window is never
// held up for long (the record lines are written a slice at a time, in transactions).
#include "chat_store_fixture.h"
#include "turn_probe.h"

#include "core/media/call_sound_service.h"
#include "core/store/call_store.h"
#include "core/store/friend_store.h"

using namespace chattest;
using testsupport::TurnProbe;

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
    void cleanup()
    {
        wait(CallStore::instance().hangup());
        CallSoundService::instance().stop(); // the pages stop the ring; there are none here
    }

    void callersOnTheFriendList_data();
    void callersOnTheFriendList();
    void twoThousandStrangersCallAtOnce();
};

void CallStormTest::callersOnTheFriendList_data()
{
    QTest::addColumn<bool>("blocked");
    QTest::newRow("blocked friend") << true;
    QTest::newRow("friend") << false;
}

void CallStormTest::callersOnTheFriendList()
{
    QFETCH(bool, blocked);
    const bool rings = !blocked;
    const int status = blocked ? 2 : 1;
    // The caller is a friend on the server, on the block list or not; his entry comes as
    // the server lists it, through the friend store's sync.
    static constexpr qint64 kCaller = 660;
    Json &state = m_server.state();
    if (!m_server.userById(kCaller)) {
        state["users"].push_back(Json{{"userId", kCaller}, {"username", "laowang"}, {"nickname", "老王"}, {"avatar", ""}});
        state["friendships"].push_back(Json::array({kMe, kCaller}));
    }
    state["blocks"] = blocked ? Json::array({Json::array({kMe, kCaller})}) : Json::array();
    wait(FriendStore::instance().syncFromServer());
    const std::optional<Json> entry = FriendStore::instance().friendRecord(kCaller);
    QVERIFY(entry);
    QCOMPARE(json::int64(*entry, "status"), qint64(status));
    const int ringsBefore = CallSoundService::instance().starts();
    const QString callId = QStringLiteral("c_2_%1_%2").arg(kCaller).arg(status);
    m_server.pushFrame(kMe, Json{{"type", "CALL_INVITE"},
                                 {"data",
                                  {{"callId", json::toStd(callId)},
                                   {"appId", "app"},
                                   {"channelId", json::toStd(QStringLiteral("p_%1_%2").arg(kMe).arg(kCaller))},
                                   {"fromUid", kCaller},
                                   {"fromNick", "老王"},
                                   {"toUid", kMe},
                                   {"token", "t"}}}});
    CallStore &calls = CallStore::instance();
    if (rings) {
        QTRY_COMPARE(calls.phase(), CallPhase::ringing);
        QCOMPARE(CallSoundService::instance().starts(), ringsBefore + 1);
        QVERIFY(m_server.framesOfType(QStringLiteral("CALL_REJECT")).isEmpty()); // it would have gone first
        return;
    }
    // Refused before anything else happens: no ring, call, or record line.
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("CALL_REJECT")).size(), 1);
    const Json refusal = m_server.framesOfType(QStringLiteral("CALL_REJECT"))[0].frame["data"];
    QCOMPARE(json::str(refusal, "callId"), callId);
    QCOMPARE(json::str(refusal, "reason"), QStringLiteral("REJECT"));
    QCOMPARE(CallSoundService::instance().starts(), ringsBefore);
    QCOMPARE(calls.phase(), CallPhase::idle);
    QVERIFY(!stored(QStringLiteral("call_") + callId));
}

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
    const int ringsBefore = CallSoundService::instance().starts();
    TurnProbe probe;
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("CALL_BUSY")).size(), kCallers - 1, 60000);
    QVERIFY2(probe.longestMs() <= 50, qPrintable(QStringLiteral("longest turn %1 ms").arg(probe.longestMs())));
    QCOMPARE(CallStore::instance().callId(), QStringLiteral("c_1_500000"));
    QCOMPARE(CallStore::instance().phase(), CallPhase::ringing);
    QCOMPARE(CallSoundService::instance().starts(), ringsBefore + 1); // rings once, on
    QVERIFY(CallSoundService::instance().playing());
    QVERIFY(stored(QStringLiteral("call_c_1_501999")));
    QCOMPARE(ConversationDAO().loadAll().size(), kCallers);
}

JIXUN_TEST_MAIN(CallStormTest)
#include "call_storm_test.moc"
