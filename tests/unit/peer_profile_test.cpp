// A friend renames himself and changes his avatar on his phone: this client, his peer, learns
// it from the server when something names him anew (his recall line, his call, his profile
// card), when its link comes back and when its contacts are opened, and then shows him
// everywhere as the friend list now has him, the call page included. Against the test
// server, with the friend's own link and requests.
#include "chat_store_fixture.h"
#include "group_fixture.h"
#include "raw_peer.h"

#include "fake_window_manager.h"

#include "core/api/friend_service.h"
#include "core/models/im_constants.h"
#include "core/store/call_store.h"
#include "core/store/friend_store.h"
#include "core/store/store_registration.h"
#include "features/contacts/contact_list_page.h"
#include "features/contacts/contact_rows.h"
#include "features/root/root_tab_page.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/chat_page_parts.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/contacts/contact_list_page.h"
#include "features_desktop/contacts/contact_list_view.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/root/desktop_root_page.h"
#include "platform/fake_rtc_engine.h"
#include "widgets/app_navigator.h"

#include <QUrlQuery>

using namespace chattest;

class PeerProfileTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As the program does at start-up: the link and the services reach the friend store.
        registerFriendAndGroupStores();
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
    void profileAsksOnlyWhatTheListLacks();
    void viewsFollowTheRename_data();
    void viewsFollowTheRename();

private:
    // A form the phone's profile pages send, as Bob.
    int postAsBob(const char *path, const char *key, const QString &value)
    {
        QUrlQuery q;
        q.addQueryItem(QString::fromLatin1(key), value);
        return grouptest::postAs(QStringLiteral("token-bob-42"), m_server.baseUrl() + QLatin1String(path),
                                 q.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded")
            .status;
    }
    // Bob renames himself and takes a new avatar on his phone; the new avatar's address.
    QString renameBob()
    {
        const QString avatar = m_server.baseUrl() + QStringLiteral("/uploads/bob-new.png");
        [&] {
            QCOMPARE(postAsBob("/api/user/update-nickname", "nickname", QStringLiteral("小鲍")), 200);
            QCOMPARE(postAsBob("/api/user/update-avatar", "avatarUrl", avatar), 200);
        }();
        return avatar;
    }
    // This client's link drops and comes back, as after a sleep or a network change.
    void linkBack()
    {
        QTRY_VERIFY(WSClient::instance().isReady());
        m_server.dropSockets(kMe);
        QTRY_VERIFY_WITH_TIMEOUT(!WSClient::instance().isReady(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 10000);
    }
    int listRequests() const
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.path == u"/api/friend/list";
        return n;
    }

    FakeRtcEngine m_engine;
};

void PeerProfileTest::peerFollowsTheRename_data()
{
    QTest::addColumn<QString>("told");
    QTest::newRow("his recall line") << QStringLiteral("recall");
    QTest::newRow("his call") << QStringLiteral("call");
    QTest::newRow("his profile, opened") << QStringLiteral("profile");
    QTest::newRow("this client's link, back") << QStringLiteral("link");
}

void PeerProfileTest::peerFollowsTheRename()
{
    QFETCH(QString, told);
    FriendStore &friends = FriendStore::instance();
    QCOMPARE(friends.getDisplayName(kBob), QStringLiteral("鲍勃"));
    Peer bob;
    QVERIFY(bob.open(m_server.wsUrl(), "token-bob-42"));

    const QString avatar = renameBob();
    // Nothing told the peer yet.
    QCOMPARE(friends.getDisplayName(kBob), QStringLiteral("鲍勃"));

    if (told == u"recall") {
        bob.send("PRIVATE", privateData(kBob, kMe, QStringLiteral("9100001"), text(QStringLiteral("你好"))));
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("9100001")), 10000);
        bob.send("RECALL_PRIVATE", Json{{"msgId", "9100001"}, {"convId", kBobConv}});
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("9100001")) && stored(QStringLiteral("9100001"))->msgType == u"system",
                                 10000);
        QVERIFY(stored(QStringLiteral("9100001"))->contentText().startsWith(QStringLiteral("小鲍")));
    } else if (told == u"call") {
        bob.send("CALL_INVITE", Json{{"callId", "c-rename"}, {"appId", "jx-test-app"}, {"channelId", "ch-rename"},
                                     {"toUid", kMe}, {"fromNick", "小鲍"}, {"toNick", "爱丽丝"}});
        QTRY_VERIFY_WITH_TIMEOUT(CallStore::instance().active(), 10000);
    } else if (told == u"profile") {
        // Both interfaces' profile cards load him through this one request.
        const std::optional<Json> card = wait(FriendService::instance().detail(kBob));
        QVERIFY(card);
        QCOMPARE(json::str(*card, "nickname"), QStringLiteral("小鲍"));
    } else {
        linkBack();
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

// Only his avatar changed: his profile card still brings the list up to it; a card that
// says what the list says, or one's own, asks nothing.
void PeerProfileTest::profileAsksOnlyWhatTheListLacks()
{
    FriendStore &friends = FriendStore::instance();
    const QString avatar = m_server.baseUrl() + QStringLiteral("/uploads/bob-only-avatar.png");
    QCOMPARE(postAsBob("/api/user/update-avatar", "avatarUrl", avatar), 200);
    QVERIFY(wait(FriendService::instance().detail(kBob)));
    QTRY_COMPARE_WITH_TIMEOUT(json::str(*friends.friendRecord(kBob), "avatar"), avatar, 10000);
    QCOMPARE(friends.getDisplayName(kBob), QStringLiteral("鲍勃"));

    QTRY_VERIFY(!friends.isSyncing());
    const int lists = listRequests();
    QVERIFY(wait(FriendService::instance().detail(kBob)));
    QVERIFY(wait(FriendService::instance().detail(kCarol)));
    QVERIFY(wait(FriendService::instance().detail(kMe)));
    QVERIFY(testsupport::linkRoundTrip(m_server, kMe));
    QCOMPARE(listRequests(), lists);
}

// What the user sees, on each interface: the desktop's conversation with him, left open
// while its link drops and comes back or while its user opens the contacts or his card; the
// phone's contacts tab, opened.
void PeerProfileTest::viewsFollowTheRename_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("desktop, its link back") << QStringLiteral("desktop");
    QTest::newRow("desktop, its contacts tab") << QStringLiteral("desktop contacts");
    QTest::newRow("desktop, his card opened") << QStringLiteral("desktop card");
    QTest::newRow("phone, its contacts tab") << QStringLiteral("phone");
}

void PeerProfileTest::viewsFollowTheRename()
{
    QFETCH(QString, view);
    seedBobMessage();
    FakeWindowManager wm;
    AppNavigator nav;
    nav.resize(view == u"phone" ? QSize(390, 844) : QSize(980, 720));
    DesktopRootPage *desk = nullptr;
    RootTabPage *phone = nullptr;
    const int lists = listRequests();
    if (view == u"phone")
        nav.replaceAll(phone = new RootTabPage());
    else
        nav.replaceAll(desk = new DesktopRootPage());
    nav.show();
    // The shell's own first list is in before he renames himself.
    QTRY_VERIFY_WITH_TIMEOUT(listRequests() > lists && !FriendStore::instance().isSyncing(), 10000);
    if (desk) {
        desk->openConversation(kBobConv, kBob, false);
        QTRY_VERIFY(desk->chatPage());
        QCOMPARE(desk->chatPage()->header()->title(), QStringLiteral("鲍勃"));
    }

    const QString avatar = renameBob();
    if (view == u"phone") {
        phone->tapTab(1, 1000);
        auto *contacts = qobject_cast<mobile::ContactListPage *>(phone->tabPage(1));
        QVERIFY(contacts);
        const auto rowOfBob = [contacts]() -> std::optional<contactindex::Entry> {
            for (const contactindex::Entry &e : contacts->friendRows()->rows())
                if (e.uid == kBob)
                    return e;
            return std::nullopt;
        };
        QTRY_COMPARE_WITH_TIMEOUT(rowOfBob().value_or(contactindex::Entry{}).displayName, QStringLiteral("小鲍"), 10000);
        QCOMPARE(rowOfBob()->avatar, avatar);
        return;
    }
    if (view == u"desktop contacts") {
        desk->selectTab(1);
        auto *contacts = qobject_cast<ContactListPage *>(desk->secondColumnPage());
        QVERIFY(contacts);
        const auto bobShown = [contacts] {
            for (const contactindex::Entry &e : contacts->findChild<ContactListView *>()->friends())
                if (e.uid == kBob)
                    return e.displayName + QLatin1Char(' ') + e.avatar;
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(bobShown(), QStringLiteral("小鲍 ") + avatar, 10000);
    } else if (view == u"desktop card") {
        FriendDetailDrawer::show(desk, kBob);
    } else {
        linkBack();
    }
    // The chat pane's header and the peer's bubbles, and his row in the conversation list.
    ChatDesktopPage *chat = desk->chatPage();
    QTRY_COMPARE_WITH_TIMEOUT(chat->header()->title(), QStringLiteral("小鲍"), 10000);
    const Conversation conv = *store.conversation(kBobConv);
    const QPair<QString, QString> bubble = MessageItemDesktop::avatarOf(*stored(QStringLiteral("8100030")), conv, kMe);
    QCOMPARE(bubble, qMakePair(QStringLiteral("小鲍"), avatar));
    if (view == u"desktop") {
        auto *list = qobject_cast<ChatListPage *>(desk->secondColumnPage());
        QVERIFY(list);
        QString row;
        for (int i = 0; i < list->list()->rows().size(); ++i)
            if (list->list()->rows()[i].conv.convId == kBobConv)
                row = list->list()->titleOf(i) + QLatin1Char(' ') + list->list()->rows()[i].avatar;
        QCOMPARE(row, QStringLiteral("小鲍 ") + avatar);
    }
}

QTEST_MAIN(PeerProfileTest)
#include "peer_profile_test.moc"
