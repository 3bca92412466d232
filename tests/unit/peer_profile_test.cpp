// A friend renames himself and changes his avatar on his phone: this client, his peer, learns
// it from the server when a frame names him anew (his recall line, his call) and then shows
// him everywhere as the friend list now has him, the call page included. Against the test
// server, with the friend's own link and requests.
#include "chat_store_fixture.h"
#include "group_fixture.h"
#include "raw_peer.h"

#include "core/models/im_constants.h"
#include "core/store/call_store.h"
#include "core/store/friend_store.h"
#include "platform/fake_rtc_engine.h"

#include <QUrlQuery>

using namespace chattest;

class PeerProfileTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        CallStore::install();
        CallStore::instance().setEngine(&m_engine);
    }
    void cleanupTestCase() { CallStore::instance().setEngine(nullptr); }
    void init()
    {
        reset();
        m_server.userById(kBob)->merge_patch(Json{{"nickname", "鲍勃"}, {"avatar", ""}});
        wait(FriendStore::instance().syncFromServer());
    }
    void cleanup()
    {
        if (CallStore::instance().active())
            wait(CallStore::instance().hangup());
    }

    void peerFollowsTheRename_data();
    void peerFollowsTheRename();

private:
    FakeRtcEngine m_engine;
};

void PeerProfileTest::peerFollowsTheRename_data()
{
    QTest::addColumn<QString>("told");
    QTest::newRow("his recall line") << QStringLiteral("recall");
    QTest::newRow("his call") << QStringLiteral("call");
}

void PeerProfileTest::peerFollowsTheRename()
{
    QFETCH(QString, told);
    FriendStore &friends = FriendStore::instance();
    QCOMPARE(friends.getDisplayName(kBob), QStringLiteral("鲍勃"));
    Peer bob;
    QVERIFY(bob.open(m_server.wsUrl(), "token-bob-42"));

    // The phone's requests, as its profile pages send them.
    const QString avatar = m_server.baseUrl() + QStringLiteral("/uploads/bob-new.png");
    const auto form = [](const char *key, const QString &value) {
        QUrlQuery q;
        q.addQueryItem(QString::fromLatin1(key), value);
        return q.toString(QUrl::FullyEncoded).toUtf8();
    };
    const QByteArray formType = "application/x-www-form-urlencoded";
    QCOMPARE(grouptest::postAs(QStringLiteral("token-bob-42"), m_server.baseUrl() + "/api/user/update-nickname",
                               form("nickname", QStringLiteral("小鲍")), formType).status, 200);
    QCOMPARE(grouptest::postAs(QStringLiteral("token-bob-42"), m_server.baseUrl() + "/api/user/update-avatar",
                               form("avatarUrl", avatar), formType).status, 200);
    // Nothing told the peer yet.
    QCOMPARE(friends.getDisplayName(kBob), QStringLiteral("鲍勃"));

    if (told == u"recall") {
        bob.send("PRIVATE", privateData(kBob, kMe, QStringLiteral("9100001"), text(QStringLiteral("你好"))));
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("9100001")), 10000);
        bob.send("RECALL_PRIVATE", Json{{"msgId", "9100001"}, {"convId", kBobConv}});
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("9100001")) && stored(QStringLiteral("9100001"))->msgType == u"system",
                                 10000);
        QVERIFY(stored(QStringLiteral("9100001"))->contentText().startsWith(QStringLiteral("小鲍")));
    } else {
        bob.send("CALL_INVITE", Json{{"callId", "c-rename"}, {"appId", "jx-test-app"}, {"channelId", "ch-rename"},
                                     {"toUid", kMe}, {"fromNick", "小鲍"}, {"toNick", "爱丽丝"}});
        QTRY_VERIFY_WITH_TIMEOUT(CallStore::instance().active(), 10000);
    }
    // The list is asked again: the name and the avatar every view reads follow.
    QTRY_COMPARE_WITH_TIMEOUT(friends.getDisplayName(kBob), QStringLiteral("小鲍"), 10000);
    QCOMPARE(json::str(*friends.friendRecord(kBob), "avatar"), avatar);
    bool inTable = false;
    for (const Json &row : FriendDAO().loadAll(kMe))
        inTable = inTable || (json::int64(row, "friend_id") == kBob && json::str(row, "name") == u"小鲍");
    QVERIFY(inTable);
    if (told == u"call")
        QTRY_COMPARE(CallStore::instance().peerNick(), QStringLiteral("小鲍"));
}

QTEST_MAIN(PeerProfileTest)
#include "peer_profile_test.moc"
