// Call invitations over the real link, with the real friend store: a caller on the block
// list is refused without a ring, a friend is named by his entry and a stranger is marked as
// one whatever name he claims; a storm of invitations from strangers gets every record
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
    QTest::addColumn<QString>("relation"); // "friend", "blocked friend" or "stranger"
    QTest::addColumn<QString>("claimed");  // the name the invitation gives
    QTest::addColumn<QString>("shown");    // "" when refused
    QTest::newRow("blocked friend") << "blocked friend" << "老王" << "";
    QTest::newRow("friend, named by his entry") << "friend" << "随便什么" << "王哥";
    // Anyone can claim a friend's nickname: only the friend list makes a friend.
    QTest::newRow("stranger with a friend's name") << "stranger" << "老王" << "老王";
}

void CallStormTest::callersOnTheFriendList()
{
    QFETCH(QString, relation);
    QFETCH(QString, claimed);
    QFETCH(QString, shown);
    const bool rings = !shown.isEmpty();
    // The friend and the stranger are users of the server; the friendship (blocked or not,
    // with the remark the user gave) comes as the server lists it, through the friend
    // store's sync.
    static constexpr qint64 kFriend = 660, kStranger = 661;
    Json &state = m_server.state();
    if (!m_server.userById(kFriend)) {
        state["users"].push_back(Json{{"userId", kFriend}, {"username", "laowang"}, {"nickname", "老王"}, {"avatar", ""}});
        state["users"].push_back(Json{{"userId", kStranger}, {"username", "lumin"}, {"nickname", "路人"}, {"avatar", ""}});
        state["friendships"].push_back(Json::array({kMe, kFriend}));
        state["remarks"][std::to_string(kMe) + ":" + std::to_string(kFriend)] = "王哥";
    }
    state["blocks"] = relation == QLatin1String("blocked friend") ? Json::array({Json::array({kMe, kFriend})}) : Json::array();
    wait(FriendStore::instance().syncFromServer());
    const qint64 caller = relation == QLatin1String("stranger") ? kStranger : kFriend;
    const std::optional<Json> entry = FriendStore::instance().friendRecord(kFriend);
    QVERIFY(entry);
    QCOMPARE(json::int64(*entry, "status"), qint64(relation == QLatin1String("blocked friend") ? 2 : 1));
    QVERIFY(!FriendStore::instance().friendRecord(kStranger));
    const int ringsBefore = CallSoundService::instance().starts();
    static int row = 0;
    const QString callId = QStringLiteral("c_2_%1_%2").arg(caller).arg(++row);
    m_server.pushFrame(kMe, Json{{"type", "CALL_INVITE"},
                                 {"data",
                                  {{"callId", json::toStd(callId)},
                                   {"appId", "app"},
                                   {"channelId", json::toStd(QStringLiteral("p_%1_%2").arg(kMe).arg(caller))},
                                   {"fromUid", caller},
                                   {"fromNick", json::toStd(claimed)},
                                   {"toUid", kMe},
                                   {"token", "t"}}}});
    CallStore &calls = CallStore::instance();
    if (rings) {
        QTRY_COMPARE(calls.phase(), CallPhase::ringing);
        QCOMPARE(CallSoundService::instance().starts(), ringsBefore + 1);
        QVERIFY(m_server.framesOfType(QStringLiteral("CALL_REJECT")).isEmpty()); // it would have gone first
        // What the call pages and the notice show: the name, marked when no friend calls.
        QCOMPARE(calls.peerNick(), shown);
        QCOMPARE(calls.peerIsStranger(), relation == QLatin1String("stranger"));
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
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("CALL_BUSY")).size(), kCallers - 1,
                              int(60000 * testsupport::slowdown()));
    JIXUN_VERIFY_TURNS(probe, 50);
    QCOMPARE(CallStore::instance().callId(), QStringLiteral("c_1_500000"));
    QCOMPARE(CallStore::instance().phase(), CallPhase::ringing);
    QCOMPARE(CallSoundService::instance().starts(), ringsBefore + 1); // rings once, on
    QVERIFY(CallSoundService::instance().playing());
    QVERIFY(stored(QStringLiteral("call_c_1_501999")));
    QCOMPARE(ConversationDAO().loadAll().size(), kCallers);
}

JIXUN_TEST_MAIN(CallStormTest)
#include "call_storm_test.moc"
