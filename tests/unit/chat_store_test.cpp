// The chat store on a real database file, with frames from the local test server: received
// and own messages, hostile frames, notices, receipts, burn, uploads, paging, coalescing.
#include "test_support.h"

#include "core/app/app_lifecycle_notifier.h"
#include "core/app/server_config.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/group_dao.h"
#include "core/db/message_dao.h"
#include "core/notify/notification_service.h"
#include "core/notify/taskbar_badge_service.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"
#include "core/ws/ws_client.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

constexpr qint64 kMe = 7, kBob = 42, kCarol = 99, kGroup = 3001;
const qint64 kBobConv = PrivateConvId(kMe, kBob);
const qint64 kCarolConv = PrivateConvId(kMe, kCarol);

struct Notice {
    QString title, body, payload;
    bool banner;
};

struct RecordingNotifications : NotificationService {
    QList<Notice> notices;
    int sounds = 0;
    void notify(const QString &t, const QString &b, const QString &p, bool banner) override { notices.append({t, b, p, banner}); }
    void playForegroundSound() override { ++sounds; }
};

struct RecordingBadge : TaskbarBadgeService {
    QCoro::Task<void> setMode(BadgeColorMode mode) override
    {
        m_mode = mode;
        co_return;
    }
};

struct FakeUi : UiBridge {
    int pops = 0;
    void popToFirst() override { ++pops; }
};

template <class T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
void wait(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }
// waitFor needs a default-constructible result.
QCoro::Task<std::optional<MessageModel>> boxed(QCoro::Task<MessageModel> task)
{
    MessageModel m = co_await std::move(task);
    co_return m;
}
MessageModel wait(QCoro::Task<MessageModel> task) { return *QCoro::waitFor(boxed(std::move(task))); }

Json privateData(qint64 from, qint64 to, const QString &msgId, const Json &payload, const QString &type = "text")
{
    return Json{{"convId", PrivateConvId(from, to)}, {"msgId", json::toStd(msgId)}, {"fromUid", from}, {"toUid", to},
                {"msgType", json::toStd(type)}, {"payload", payload}, {"timestamp", QDateTime::currentMSecsSinceEpoch()},
                {"replyTo", nullptr}};
}
Json text(const QString &s) { return Json{{"content", json::toStd(s)}}; }

std::optional<MessageModel> stored(const QString &msgId) { return MessageDAO().findByMsgId(msgId); }

} // namespace

class ChatStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void incomingPrivate_data();
    void incomingPrivate();
    void groupMessageMentionAndPreview_data();
    void groupMessageMentionAndPreview();
    void inMemoryCapAndRedelivery();
    void ownMessageEchoAndConfirmTimer();
    void hostileFrames_data();
    void hostileFrames();
    void badTimestampBecomesNow();
    void recallAndGlobalNotices();
    void groupEventLines_data();
    void groupEventLines();
    void groupDisbandPopsOpenChat();
    void callRecordsAndReadReceipts();
    void burnCountdownAndClear();
    void uploadsAndViewSupport();
    void fileNamesStayInDownloads_data();
    void fileNamesStayInDownloads();
    void listsPagingAndDelete();
    void conversationListAndBadge();
    void coalescedNotification();
    void framesTakeTurnsAndDieWithTheSession();

private:
    void seedBobMessage(const QString &msgId = "victim");

    TestServer m_server;
    RecordingNotifications m_notify;
    RecordingBadge m_badge;
    FakeUi m_ui;
    ChatStore &store = ChatStore::instance();
};

void ChatStoreTest::initTestCase()
{
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    ServerConfig::baseUrl = m_server.baseUrl();
    ServerConfig::wsUrl = m_server.wsUrl();
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    NotificationService::setInstance(&m_notify);
    TaskbarBadgeService::setInstance(&m_badge);
    UiBridge::set(&m_ui);
    ChatStore::install();
    QVERIFY(wait(AuthService::instance().loginByQr(
        QStringLiteral("token-alice-7"), Json{{"userId", kMe}, {"username", "alice"}, {"nickname", "爱丽丝"}})));
    QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 10000);
    QVERIFY(store.isConnected());
}

void ChatStoreTest::init()
{
    ChatStoreTimings t;
    t.confirmMs = 300;
    t.burnTickMs = 40;
    t.frameMs = 1;
    store.setTimings(t);
    wait(store.clear());
    MessageDAO().clear();
    ConversationDAO().clear();
    FriendDAO().clear();
    GroupDAO().clear();
    FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", kBob}, {"name", "鲍勃"}, {"remark", ""}}});
    GroupDAO().insertOrReplaceAll({Json{{"groupId", kGroup}, {"name", "测试群"}, {"ownerId", kMe}}});
    m_notify.notices.clear();
    m_notify.sounds = 0;
    m_ui.pops = 0;
    AppLifecycleNotifier::instance().didChangeAppLifecycleState(QStringLiteral("resumed"));
    m_server.clearLogs();
}

void ChatStoreTest::seedBobMessage(const QString &msgId)
{
    wait(store.onMessage(privateData(kBob, kMe, msgId, text("原文"))));
    QVERIFY(stored(msgId));
}

void ChatStoreTest::incomingPrivate_data()
{
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("unread");
    QTest::addColumn<int>("toasts");
    QTest::addColumn<int>("sounds");
    QTest::addColumn<int>("badge");
    QTest::newRow("background closed") << false << false << false << 1 << 1 << 0 << int(BadgeColorMode::Red);
    QTest::newRow("foreground closed") << true << false << false << 1 << 0 << 1 << int(BadgeColorMode::Red);
    QTest::newRow("open") << true << true << false << 0 << 0 << 1 << int(BadgeColorMode::None);
    QTest::newRow("muted") << false << false << true << 1 << 0 << 0 << int(BadgeColorMode::Grey);
}

void ChatStoreTest::incomingPrivate()
{
    QFETCH(bool, foreground);
    QFETCH(bool, open);
    QFETCH(bool, muted);
    if (muted) {
        wait(store.ensureConvExists(kBobConv, kBob));
        wait(store.loadLocalCache());
        wait(store.updateConvFields(kBobConv, {{QStringLiteral("mute"), 1}}));
    }
    if (open)
        store.setCurrentConv(kBobConv);
    AppLifecycleNotifier::instance().didChangeAppLifecycleState(foreground ? "resumed" : "paused");
    QSignalSpy events(&store, &ChatStore::chatEvent);

    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "m1", text("你好"))}});
    QTRY_VERIFY(store.getMessages(kBobConv).size() == 1);

    const MessageModel m = store.getMessages(kBobConv).first();
    QCOMPARE(m.status, QStringLiteral("received"));
    QVERIFY(m.localSeq.has_value());
    QCOMPARE(stored("m1")->status, QStringLiteral("received"));
    QFETCH(int, unread);
    QCOMPARE(store.getUnread(kBobConv), qint64(unread));
    QCOMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("你好"));
    QCOMPARE(store.conversation(kBobConv)->name, QStringLiteral("鲍勃"));
    QCOMPARE(ConversationDAO().findById(kBobConv)->unread, qint64(unread));
    QFETCH(int, toasts);
    QFETCH(int, sounds);
    QCOMPARE(m_notify.notices.size(), toasts);
    QCOMPARE(m_notify.sounds, sounds);
    if (toasts) {
        QCOMPARE(m_notify.notices[0].title, QStringLiteral("鲍勃"));
        QCOMPARE(m_notify.notices[0].payload, QStringLiteral("open_chat:42:0"));
        QVERIFY(m_notify.notices[0].banner);
    }
    QFETCH(int, badge);
    QCOMPARE(int(m_badge.mode()), badge);
    QTRY_COMPARE(events.size(), 1);
    const auto ev = events[0][0].value<ChatEvent>();
    QCOMPARE(ev.type, QStringLiteral("append"));
    QCOMPARE(ev.msgId, QStringLiteral("m1"));
}

void ChatStoreTest::groupMessageMentionAndPreview_data()
{
    QTest::addColumn<QString>("msgType");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("preview");
    QTest::newRow("at all") << "text" << R"({"content":"开会","atList":[-1]})" << "[有人@你] 开会";
    QTest::newRow("at me") << "text" << R"({"content":"看","atList":[7]})" << "[有人@你] 看";
    QTest::newRow("at other") << "text" << R"({"content":"看","atList":[5]})" << "看";
    QTest::newRow("image") << "image" << R"({"content":"http://x/a.png"})" << "[图片]";
    QTest::newRow("voice") << "voice" << R"({"content":"u"})" << "[语音]";
    QTest::newRow("video") << "video" << R"({"content":"u"})" << "[视频]";
    QTest::newRow("sticker") << "sticker" << R"({"url":"u"})" << "[贴纸]";
    QTest::newRow("file named") << "file" << R"({"content":"u","name":"报告.pdf"})" << "报告.pdf";
    QTest::newRow("file unnamed") << "file" << R"({"content":"u"})" << "[文件]";
    QTest::newRow("burn") << "image" << R"({"content":"u","burnSeconds":10})" << "[阅后即焚]";
    QTest::newRow("payload as text") << "text" << R"("{\"content\":\"嵌套\"}")" << "嵌套";
}

void ChatStoreTest::groupMessageMentionAndPreview()
{
    QFETCH(QString, msgType);
    QFETCH(QString, payload);
    QFETCH(QString, preview);
    AppLifecycleNotifier::instance().didChangeAppLifecycleState("paused");
    Json data = privateData(kBob, 0, "g1", *json::parse(payload), msgType);
    data["convId"] = kGroup;
    m_server.pushFrame(kMe, Json{{"type", "GROUP"}, {"data", data}});
    QTRY_COMPARE(store.getMessages(kGroup).size(), 1);
    QTRY_COMPARE(store.conversation(kGroup)->lastMsg, preview);
    QCOMPARE(store.conversation(kGroup)->type, ConversationType::Group);
    QCOMPARE(store.getUnread(kGroup), 1);
    QCOMPARE(m_notify.notices.size(), 1);
    QCOMPARE(m_notify.notices[0].title, QStringLiteral("测试群"));
    QCOMPARE(m_notify.notices[0].payload, QStringLiteral("open_chat:3001:1"));
}

void ChatStoreTest::inMemoryCapAndRedelivery()
{
    for (int i = 0; i < 61; ++i)
        wait(store.onMessage(privateData(kBob, kMe, QString::number(1000 + i), text(QString::number(i)))));
    const auto list = store.getMessages(kBobConv);
    QCOMPARE(list.size(), 60);
    QCOMPARE(list.first().msgId, QStringLiteral("1001"));
    QCOMPARE(store.getUnread(kBobConv), 61);

    // The same message again: replaced where it stands, nothing counted or announced.
    const int notices = m_notify.sounds;
    QTest::qWait(20); // the queued append events of the burst
    QSignalSpy events(&store, &ChatStore::chatEvent);
    wait(store.onMessage(privateData(kBob, kMe, "1060", text("改过"))));
    QCOMPARE(store.getMessages(kBobConv).size(), 60);
    QCOMPARE(store.getMessages(kBobConv).last().contentText(), QStringLiteral("改过"));
    QCOMPARE(store.getUnread(kBobConv), 61);
    QCOMPARE(m_notify.sounds, notices);
    QTest::qWait(20);
    QCOMPARE(events.size(), 0);
}

void ChatStoreTest::ownMessageEchoAndConfirmTimer()
{
    // Sent through the server, which echoes it back.
    const MessageModel m = wait(store.addLocalMessage(text("出发"), kBobConv, kMe, "own1", "text", kBob));
    QCOMPARE(m.status, QStringLiteral("sending"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sending"));
    QCOMPARE(stored("own1")->status, QStringLiteral("sending"));
    WSClient::instance().send(Json{{"type", "PRIVATE"}, {"data", privateData(kMe, kBob, "own1", text("出发"))}});
    QTRY_COMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("sent"));
    QCOMPARE(stored("own1")->status, QStringLiteral("sent"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));
    QCOMPARE(store.getUnread(kBobConv), 0);

    // The echo handled first: one row, "sent", and the confirmation timer leaves it.
    wait(store.onMessage(privateData(kMe, kBob, "own2", text("先到"))));
    wait(store.addLocalMessage(text("先到"), kBobConv, kMe, "own2", "text", kBob));
    const auto list = store.getMessages(kBobConv);
    QCOMPARE(std::count_if(list.cbegin(), list.cend(), [](const MessageModel &x) { return x.msgId == "own2"; }), 1);
    QCOMPARE(list.last().status, QStringLiteral("sent"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));

    // Without an echo: a voice clip fails, an image waits for its upload.
    wait(store.addLocalMessage(Json{{"content", "/tmp/v.m4a"}}, kBobConv, kMe, "voice1", "voice", kBob));
    wait(store.addLocalMessage(Json{{"content", "/tmp/a.png"}}, kBobConv, kMe, "img1", "image", kBob));
    QTest::qWait(store.timings().confirmMs + 200);
    QCOMPARE(stored("own2")->status, QStringLiteral("sent"));
    QCOMPARE(stored("voice1")->status, QStringLiteral("failed"));
    QCOMPARE(stored("img1")->status, QStringLiteral("sending"));
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("sending"));
}

void ChatStoreTest::hostileFrames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("data");
    const auto priv = [](qint64 from, qint64 to, const char *id) {
        return json::dumpString(privateData(from, to, id, text("恶意")));
    };
    QTest::newRow("private between others") << "private" << priv(kBob, kCarol, "h1");
    Json mismatched = privateData(kBob, kMe, "h2", text("恶意"));
    mismatched["convId"] = kGroup;
    QTest::newRow("private into a group id") << "private" << json::dumpString(mismatched);
    QTest::newRow("private reusing another's id") << "private" << priv(kCarol, kMe, "victim");
    Json sys = privateData(kBob, 0, "h3", text("恶意"));
    sys["convId"] = SystemConvId;
    QTest::newRow("group into system notices") << "group" << json::dumpString(sys);
    Json intoPrivate = sys;
    intoPrivate["convId"] = kBobConv;
    QTest::newRow("group into a one-to-one") << "group" << json::dumpString(intoPrivate);
    Json reuse = sys;
    reuse["convId"] = kGroup;
    reuse["msgId"] = "victim";
    QTest::newRow("group reusing another's id") << "group" << json::dumpString(reuse);
    Json badType = privateData(kCarol, kMe, "h4", text("x"));
    badType["msgType"] = 5;
    QTest::newRow("bad field type") << "private" << json::dumpString(badType);
    QTest::newRow("recall from another conversation")
        << "system" << R"({"event":"MEMBER_RECALL","convId":700000099,"actorUid":99,"actorName":"卡罗尔","msgId":"victim"})";
    QTest::newRow("recall by someone else")
        << "system" << R"({"event":"MEMBER_RECALL","convId":700000042,"actorUid":7,"actorName":"我","msgId":"victim"})";
    QTest::newRow("recall in a stranger's chat")
        << "system" << R"({"event":"MEMBER_RECALL","convId":4200000099,"actorUid":42,"actorName":"鲍勃","msgId":"victim"})";
    QTest::newRow("call between others") << "call" << "";
    QTest::newRow("receipt naming another conversation") << "read" << "";
}

void ChatStoreTest::hostileFrames()
{
    QFETCH(QString, kind);
    QFETCH(QString, data);
    seedBobMessage();
    wait(store.addLocalMessage(text("我的"), kBobConv, kMe, "mine", "text", kBob));
    wait(store.onMessage(privateData(kMe, kBob, "mine", text("我的"))));
    wait(store.loadLocalCache());
    const auto before = store.conversations();
    const auto unread = store.getUnread(kBobConv);

    const Json d = data.isEmpty() ? Json() : *json::parse(data);
    if (kind == "private")
        wait(store.onMessage(d));
    else if (kind == "group")
        wait(store.onGroupMessage(d));
    else if (kind == "system")
        wait(store.handleSystemEvent(d));
    else if (kind == "call")
        wait(store.upsertCallText("c1", kBob, kCarol));
    else
        wait(store.onReadBatch(kCarolConv, {"mine", "victim"}));

    const auto victim = stored("victim");
    QVERIFY(victim);
    QCOMPARE(victim->convId, kBobConv);
    QCOMPARE(victim->contentText(), QStringLiteral("原文"));
    QCOMPARE(stored("mine")->status, QStringLiteral("sent"));
    QCOMPARE(store.conversations().size(), before.size());
    QCOMPARE(ConversationDAO().loadAll().size(), before.size());
    QCOMPARE(store.getUnread(kBobConv), unread);
    QCOMPARE(store.getMessages(kBobConv).size(), 2);
    QVERIFY(!ConversationDAO().findById(SystemConvId));
}

void ChatStoreTest::badTimestampBecomesNow()
{
    Json d = privateData(kBob, kMe, "ts1", text("时间"));
    d["timestamp"] = "昨天";
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    wait(store.onMessage(d));
    QVERIFY(stored("ts1")->timestamp >= before);
    QCOMPARE(store.getMessages(kBobConv).size(), 1);
    QCOMPARE(store.getUnread(kBobConv), 1);
}

void ChatStoreTest::recallAndGlobalNotices()
{
    seedBobMessage("r1");
    wait(store.onMessage(privateData(kBob, kMe, "r2", text("后一条"))));
    wait(store.handleSystemEvent(Json{{"event", "MEMBER_RECALL"}, {"convId", kBobConv}, {"actorUid", kBob},
                                      {"actorName", "鲍勃"}, {"msgId", "r1"}}));
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("鲍勃 撤回了一条消息"));
    const auto list = store.getMessages(kBobConv);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.last().msgId, QStringLiteral("r1"));
    QCOMPARE(list.last().msgType, QStringLiteral("system"));
    QCOMPARE(stored("r1")->msgType, QStringLiteral("system"));
    QCOMPARE(store.getUnread(kBobConv), 3);

    // Global notices through the server.
    AppLifecycleNotifier::instance().didChangeAppLifecycleState("paused");
    m_notify.notices.clear();
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json{{"title", "公告"}, {"content", "维护通知"}}}});
    QTRY_COMPARE(store.getUnread(SystemConvId), 1);
    QCOMPARE(store.conversation(SystemConvId)->name, QStringLiteral("系统通知"));
    QCOMPARE(store.conversation(SystemConvId)->type, ConversationType::System);
    QCOMPARE(m_notify.notices.last().payload, QStringLiteral("open_system_notify"));
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json{{"content", "第二条"}}}});
    QTRY_COMPARE(store.getUnread(SystemConvId), 2);
    store.setCurrentConv(SystemConvId);
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json{{"content", "第三条"}}}});
    QTRY_COMPARE(store.getMessages(SystemConvId).size(), 3);
    QCOMPARE(store.getUnread(SystemConvId), 0);
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM_GLOBAL"}, {"data", Json::object()}});

    // Screenshot notices go through addSystemMessage.
    m_server.pushFrame(kMe, Json{{"type", "SYSTEM"},
                                 {"data", Json{{"event", "SCREENSHOT"}, {"content", "对方截屏了"}, {"convId", kBobConv},
                                               {"targetUid", kBob}}}});
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("对方截屏了"));
    QCOMPARE(m_notify.notices.last().title, QStringLiteral("系统通知"));
    QCOMPARE(m_notify.notices.last().payload, QStringLiteral("open_chat:42:0"));
    QCOMPARE(store.getMessages(SystemConvId).size(), 3);
}

void ChatStoreTest::groupEventLines_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("line");
    QTest::newRow("added me alone") << "ADD_MEMBER" << R"({"inviterName":"鲍勃","addedMembers":[{"userId":7,"nickname":"爱丽丝"}]})"
                                    << "鲍勃 邀请你加入了群聊";
    QTest::newRow("added others") << "ADD_MEMBER" << R"({"addedMembers":[{"userId":8,"nickname":"甲"},{"userId":9,"nickname":"乙"}]})"
                                  << "有人 邀请 甲、乙 加入了群聊";
    QTest::newRow("added me among others")
        << "ADD_MEMBER" << R"({"inviterName":"鲍勃","addedMembers":[{"userId":7,"nickname":"爱丽丝"},{"userId":9,"nickname":"乙"}]})"
        << "鲍勃 邀请 你、乙 加入了群聊";
    QTest::newRow("renamed") << "NAME_UPDATE" << R"({"nickname":"鲍勃","name":"新群名"})" << "鲍勃 更改群名为【新群名】";
    QTest::newRow("removed") << "REMOVE_MEMBER" << R"({"removedInfo":[{"nickname":"甲"}]})" << "有人 将 甲 移出了群聊";
    QTest::newRow("admin set") << "SET_ADMIN" << R"({"members":[{"nickname":"甲"},{"nickname":"乙"}]})" << "甲、乙 被设为管理员";
    QTest::newRow("admin removed") << "REMOVE_ADMIN" << R"({})" << "某人 的管理员权限已被取消";
    QTest::newRow("owner") << "TRANSFER_OWNER" << R"({"newOwnerName":"乙"})" << "原群主 已将群主转让给 乙";
    QTest::newRow("quit") << "QUIT_MEMBER" << R"({"nickname":"甲"})" << "甲 退出群聊";
}

void ChatStoreTest::groupEventLines()
{
    QFETCH(QString, event);
    QFETCH(QString, extra);
    QFETCH(QString, line);
    wait(store.handleGroupSystemEvent(Json{{"event", json::toStd(event)}, {"groupId", kGroup}, {"extra", *json::parse(extra)}}));
    QCOMPARE(store.getMessages(kGroup).size(), 1);
    QCOMPARE(store.getMessages(kGroup).first().contentText(), line);
    QCOMPARE(store.conversation(kGroup)->lastMsg, line);
    QTRY_COMPARE(store.getUnread(kGroup), 1);
    QCOMPARE(ConversationDAO().findById(kGroup)->unread, 1);
    // A group unknown locally gets no line.
    wait(store.handleGroupSystemEvent(Json{{"event", json::toStd(event)}, {"groupId", 4242}, {"extra", *json::parse(extra)}}));
    QVERIFY(!store.hasConversation(4242));
}

void ChatStoreTest::groupDisbandPopsOpenChat()
{
    Json d = privateData(kBob, 0, "gd1", text("再见"));
    d["convId"] = kGroup;
    wait(store.onGroupMessage(d));
    store.setCurrentConv(kGroup);
    wait(store.handleGroupSystemEvent(Json{{"event", "GROUP_DISBAND"}, {"groupId", kGroup}}));
    QVERIFY(!store.hasConversation(kGroup));
    QVERIFY(!store.hasMessageList(kGroup));
    QVERIFY(!stored("gd1"));
    QVERIFY(!GroupDAO().findLocalGroup(kGroup));
    QCOMPARE(m_ui.pops, 1);
}

void ChatStoreTest::callRecordsAndReadReceipts()
{
    wait(store.upsertCallText("77", kBob, kMe, 1000));
    wait(store.upsertCallText("77", kBob, kMe, 2000));
    const auto list = store.getMessages(kBobConv);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].msgId, QStringLiteral("call_77"));
    QCOMPARE(list[0].timestamp, 2000);
    QCOMPARE(list[0].status, QStringLiteral("received"));
    QCOMPARE(stored("call_77")->timestamp, 2000);
    QCOMPARE(store.getUnread(kBobConv), 0);

    // Two own messages; a receipt for the older marks it only.
    for (const char *id : {"a1", "a2"}) {
        wait(store.addLocalMessage(text(id), kBobConv, kMe, id, "text", kBob));
        wait(store.onMessage(privateData(kMe, kBob, id, text(id))));
    }
    wait(store.onReadBatch(kBobConv, {"a1"}));
    QCOMPARE(stored("a1")->status, QStringLiteral("read"));
    QCOMPARE(stored("a2")->status, QStringLiteral("sent"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));
    // Through the server: the newest one, so the summary reads "read" too.
    m_server.pushFrame(kMe, Json{{"type", "READ"}, {"data", Json{{"convId", kBobConv}, {"readerId", kBob}, {"msgIds", {"a2"}}}}});
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("read"));
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("read"));
}

void ChatStoreTest::burnCountdownAndClear()
{
    seedBobMessage();
    wait(store.onMessage(privateData(kBob, kMe, "b1", Json{{"content", "秘密"}, {"burnSeconds", 3}})));
    MessageModel m = store.getMessages(kBobConv).last();
    QList<qint64> shown;
    connect(m.burnLeftNotifier.get(), &BurnLeftNotifier::valueChanged, this, [&shown](qint64 v) { shown.append(v); });
    store.burnAfterRead(m);
    MessageModel again = store.getMessages(kBobConv).last();
    store.burnAfterRead(again); // already counting down
    QTRY_VERIFY(!stored("b1"));
    QCOMPARE(shown, (QList<qint64>{3, 2, 1, 0}));
    QCOMPARE(store.getMessages(kBobConv).size(), 1);

    // Sign-out stops a running countdown: the message stays in the database.
    wait(store.onMessage(privateData(kBob, kMe, "b2", Json{{"content", "秘密"}, {"burnSeconds", 2}})));
    store.setCurrentConv(kBobConv);
    MessageModel b2 = store.getMessages(kBobConv).last();
    store.burnAfterRead(b2);
    wait(store.clear());
    QCOMPARE(store.activeConvId(), 0);
    QVERIFY(!store.isBurning("b2"));
    QTest::qWait(store.timings().burnTickMs * 4);
    QVERIFY(stored("b2"));
}

void ChatStoreTest::uploadsAndViewSupport()
{
    wait(store.addLocalMessage(Json{{"content", "/tmp/a.png"}, {"uploading", true}, {"progress", 0.0}}, kBobConv, kMe, "u1",
                               "image", kBob));
    wait(store.addLocalMessage(Json{{"content", "/tmp/b.png"}}, kBobConv, kMe, "u2", "image", kBob));
    wait(store.addLocalMessage(Json{{"name", "x"}}, kBobConv, kMe, "u3", "image", kBob));
    QSignalSpy changed(&store, &ChatStore::changed);
    store.updateUploadProgress(kBobConv, "u1", 0.5);
    QCOMPARE(changed.size(), 1); // at once
    auto p = json::parse(store.getMessages(kBobConv)[0].payload);
    QCOMPARE((*p)["uploading"].get<bool>(), true);
    QCOMPARE((*p)["progress"].get<double>(), 0.5);
    store.updateUploadProgress(kBobConv, "u1", 1.0);
    QCOMPARE(json::boolean(*json::parse(store.getMessages(kBobConv)[0].payload), "uploading", true), false);
    QCOMPARE(store.getMessages(kBobConv)[0].status, QStringLiteral("sending"));

    wait(store.replaceLocalFileUrl(kBobConv, "u1", "https://oss/a.png", "a.png", 10));
    QCOMPARE(store.getMessages(kBobConv)[0].contentText(), QStringLiteral("https://oss/a.png"));
    QCOMPARE(stored("u1")->status, QStringLiteral("sent"));
    QCOMPARE(stored("u1")->contentText(), QStringLiteral("https://oss/a.png"));
    store.markUploadFail(kBobConv, "u2");
    QCOMPARE(stored("u2")->status, QStringLiteral("failed"));
    QCOMPARE(json::boolean(*json::parse(stored("u2")->payload), "failed"), true);
    // Not in memory: nothing, in the database either.
    store.clearMessages(kBobConv);
    store.markUploadFail(kBobConv, "u1");
    QCOMPARE(stored("u1")->status, QStringLiteral("sent"));

    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    QCOMPARE(store.getImageList(kBobConv), (QStringList{"https://oss/a.png", "/tmp/b.png"}));

    const auto s1 = store.resetScrollerPc(kBobConv);
    const auto s2 = store.resetScrollerPc(kBobConv);
    QVERIFY(s1 != s2);
    QCOMPARE(store.scrollerPc(kBobConv), s2);
    QVERIFY(s2->isAtBottom() && s2->isNearBottom());
}

void ChatStoreTest::fileNamesStayInDownloads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "报告.pdf" << "报告.pdf";
    QTest::newRow("parent dirs") << "../../.bashrc" << ".bashrc";
    QTest::newRow("absolute") << "/etc/passwd" << "passwd";
    QTest::newRow("backslashes") << "..\\..\\evil.exe" << "evil.exe";
    QTest::newRow("dot dot") << ".." << "file";
    QTest::newRow("empty") << "" << "file";
    QTest::newRow("control chars") << QString("a\nb\u0001.txt") << "ab.txt";
}

void ChatStoreTest::fileNamesStayInDownloads()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    const QString path = ChatStore::getLocalPath(name);
    QVERIFY2(path.endsWith(QStringLiteral("/澄话/") + base), qPrintable(path));
    QVERIFY(!ChatStore::localFileExists(name));
}

void ChatStoreTest::listsPagingAndDelete()
{
    // 700 stored messages.
    wait(store.ensureConvExists(kBobConv, kBob));
    DBHelper::instance().withLock([] {
        MessageDAO dao;
        for (int i = 1; i <= 700; ++i)
            dao.insert(MessageModel(QString("p%1").arg(i), kBobConv, kBob, kMe, "text", "{}", i, "received"));
    });
    const auto tail = MessageDAO().loadTail(kBobConv);
    // A message in memory without a local order sorts first; the page's copy replaces the old one.
    wait(store.setMessages(kBobConv, {MessageModel("loose", kBobConv, kBob, kMe, "text", "{}", 1, "received"),
                                      tail.last().copyWith({.status = QString("old")})}));
    wait(store.setMessages(kBobConv, tail));
    auto list = store.getMessages(kBobConv);
    QCOMPARE(list.size(), 31);
    QCOMPARE(list.first().msgId, QStringLiteral("loose"));
    QCOMPARE(list.last().status, QStringLiteral("received"));
    store.clearMessages(kBobConv);
    wait(store.setMessages(kBobConv, tail));

    // Prepending a page already present changes nothing and tells nobody.
    QTest::qWait(80);
    QSignalSpy changed(&store, &ChatStore::changed);
    QSignalSpy events(&store, &ChatStore::chatEvent);
    wait(store.prependMessages(kBobConv, tail.mid(0, 10)));
    QTest::qWait(80);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(events.size(), 0);

    // Oldest in memory is 671: seq 171 is in the fifth page of 100, seq 70 is beyond it.
    QVERIFY(wait(store.loadUntilSeqVisible(kBobConv, *tail.first().localSeq - 500)));
    QCOMPARE(store.getMessages(kBobConv).size(), 530);
    QTRY_VERIFY(!events.isEmpty());
    store.clearMessages(kBobConv);
    wait(store.setMessages(kBobConv, tail));
    QVERIFY(!wait(store.loadUntilSeqVisible(kBobConv, *tail.first().localSeq - 600)));
    QCOMPARE(store.getMessages(kBobConv).size(), 530);
    // Nothing older than local order 1.
    wait(store.setMessages(kCarolConv, {MessageModel("x", kCarolConv, 0, 0, "text", "{}", 1, "read", 1)}));
    QVERIFY(!wait(store.loadUntilSeqVisible(kCarolConv, 99)));

    wait(store.deleteMessagesBatch(kBobConv, {"p700", "p699"}));
    QVERIFY(!stored("p700") && !stored("p699"));
    QCOMPARE(store.getMessages(kBobConv).size(), 528);
    // No list in memory: nothing deleted anywhere.
    store.clearMessages(kBobConv);
    wait(store.deleteMessagesBatch(kBobConv, {"p698"}));
    QVERIFY(stored("p698"));
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    QCOMPARE(store.getMessages(kBobConv).last().msgId, QStringLiteral("p698"));
}

void ChatStoreTest::conversationListAndBadge()
{
    // Names of new conversations.
    FriendDAO().insertOrReplaceAll({Json{{"ownerId", kMe}, {"friendId", 55}, {"name", "小五"}, {"remark", "五哥"}}});
    wait(store.ensureConvExists(PrivateConvId(kMe, 55), 55));
    wait(store.ensureConvExists(PrivateConvId(kMe, 66), 66));
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.ensureConvExists(5005, 0));
    QVERIFY(!store.hasConversation(kBobConv)); // written only
    QCOMPARE(ConversationDAO().findById(PrivateConvId(kMe, 55))->name, QStringLiteral("五哥"));
    QCOMPARE(ConversationDAO().findById(PrivateConvId(kMe, 66))->name, QStringLiteral("好友"));
    QCOMPARE(ConversationDAO().findById(kBobConv)->name, QStringLiteral("鲍勃"));
    QCOMPARE(ConversationDAO().findById(5005)->name, QStringLiteral("群聊"));

    // Order: pinned first, then the latest message.
    wait(store.loadLocalCache());
    wait(store.updateConvFields(kBobConv, {{"last_msg_at", 1000}, {"pinned", 1}}));
    wait(store.updateConvFields(5005, {{"last_msg_at", 3000}}));
    wait(store.updateConvFields(PrivateConvId(kMe, 55), {{"last_msg_at", 2000}, {"pinned", true}}));
    QList<qint64> order;
    for (const auto &c : store.conversations())
        order.append(c.convId);
    QCOMPARE(order.mid(0, 3), (QList<qint64>{PrivateConvId(kMe, 55), kBobConv, PrivateConvId(kMe, 66)}));

    // Unread counts and the badge; a name change matches the type.
    wait(store.updateConvFields(kBobConv, {{"mute", 1}}));
    wait(store.setUnread(kBobConv, 4));
    QCOMPARE(store.totalUnread(), 0);
    QCOMPARE(m_badge.mode(), BadgeColorMode::Grey);
    wait(store.setUnread(123, 2)); // not listed: counts as not muted
    QCOMPARE(store.totalUnread(), 2);
    QCOMPARE(m_badge.mode(), BadgeColorMode::Red);
    wait(store.clearUnread(123));
    wait(store.clearUnread(kBobConv));
    QCOMPARE(m_badge.mode(), BadgeColorMode::None);
    store.updateConversationName(kBob, "错的"); // a group with this id: none
    QCOMPARE(store.conversation(kBobConv)->name, QStringLiteral("鲍勃"));
    store.updateConversationName(kBob, "鲍勃二", ConversationType::Private);
    QCOMPARE(store.conversation(kBobConv)->name, QStringLiteral("鲍勃二"));
    wait(store.updateConvFields(5005, {{"last_msg_at", QVariant()}}));
    QVERIFY(store.conversation(5005)->lastMsgAt > Conversation::isoFromMillis(QDateTime::currentMSecsSinceEpoch() - 60000));

    // getOrCreateGroupConv twice: one conversation.
    wait(store.getOrCreateGroupConv(kGroup, "测试群", ""));
    wait(store.getOrCreateGroupConv(kGroup, "测试群", ""));
    QCOMPARE(std::count_if(store.conversations().cbegin(), store.conversations().cend(),
                           [](const Conversation &c) { return c.convId == kGroup; }),
             1);

    wait(store.deleteConversation(5005));
    QVERIFY(!store.hasConversation(5005) && !ConversationDAO().findById(5005));
    wait(store.setUnread(kBobConv, 3));
    wait(store.clear());
    QCOMPARE(store.totalUnread(), 0);
    QVERIFY(store.conversations().isEmpty());
    QCOMPARE(m_badge.mode(), BadgeColorMode::None);
}

void ChatStoreTest::coalescedNotification()
{
    QTest::qWait(80);
    QSignalSpy changed(&store, &ChatStore::changed);
    QElapsedTimer t;
    t.start();
    qint64 firstAt = -1;
    connect(&store, &ChatStore::changed, this, [&] {
        if (firstAt < 0)
            firstAt = t.elapsed();
    });
    store.setConnecting(true);
    QTest::qWait(10);
    store.setConnecting(false);
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY2(firstAt >= 45, qPrintable(QString::number(firstAt)));
    QTest::qWait(100);
    QCOMPARE(changed.size(), 1);
    store.setConnected(true);
    QTRY_COMPARE(changed.size(), 2);
    disconnect(&store, &ChatStore::changed, this, nullptr);
}

void ChatStoreTest::framesTakeTurnsAndDieWithTheSession()
{
    // No slice budget: every frame waits for its turn.
    ChatStoreTimings t = store.timings();
    t.sliceMs = 0;
    store.setTimings(t);
    for (int i = 0; i < 5; ++i)
        store.onMessage(privateData(kBob, kMe, QString("q%1").arg(i), text(QString::number(i))));
    QVERIFY(store.getMessages(kBobConv).isEmpty());
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 5);
    QStringList order;
    for (const auto &m : store.getMessages(kBobConv))
        order.append(m.msgId);
    QCOMPARE(order, (QStringList{"q0", "q1", "q2", "q3", "q4"}));

    // Frames still waiting at sign-out are the last user's: never applied.
    store.onMessage(privateData(kBob, kMe, "late", text("迟到")));
    store.handleSystemGlobal(Json{{"content", "迟到的公告"}});
    wait(store.clear());
    QTest::qWait(50);
    QVERIFY(!stored("late"));
    QVERIFY(!ConversationDAO().findById(SystemConvId));
}

JIXUN_TEST_MAIN(ChatStoreTest)
#include "chat_store_test.moc"
