// The chat store's road of a message, with frames from the local test server: received and
// own messages, hostile frames, re-delivery, turns and coalesced notifications.
#include "chat_store_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

using namespace chattest;

class ChatStoreTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init() { reset(); }

    void incomingPrivate_data();
    void incomingPrivate();
    void groupMessageMentionAndPreview_data();
    void groupMessageMentionAndPreview();
    void inMemoryCapAndRedelivery();
    void ownMessageEchoAndConfirmTimer();
    void hostileFrames_data();
    void hostileFrames();
    void badTimestampBecomesNow();
    void coalescedNotification();
    void framesTakeTurnsAndDieWithTheSession();
    void failedSliceCommitIsRetriedFrameByFrame();
    void bigReadReceiptInPieces();
};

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

    // Read by the peer, then echoed once more: it stays read (not "未读").
    wait(store.onReadBatch(kBobConv, {"own1"}));
    QCOMPARE(stored("own1")->status, QStringLiteral("read"));
    wait(store.onMessage(privateData(kMe, kBob, "own1", text("出发"))));
    QCOMPARE(stored("own1")->status, QStringLiteral("read"));
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("read"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("read"));

    // The echo handled first: one row, "sent", and the confirmation timer leaves it.
    wait(store.onMessage(privateData(kMe, kBob, "own2", text("先到"))));
    wait(store.addLocalMessage(text("先到"), kBobConv, kMe, "own2", "text", kBob));
    const auto list = store.getMessages(kBobConv);
    QCOMPARE(std::count_if(list.cbegin(), list.cend(), [](const MessageModel &x) { return x.msgId == "own2"; }), 1);
    QCOMPARE(list.last().status, QStringLiteral("sent"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));

    // Without an echo: media, a voice clip too, wait for their upload to mark them.
    wait(store.addLocalMessage(Json{{"content", "/tmp/v.m4a"}}, kBobConv, kMe, "voice1", "voice", kBob));
    wait(store.addLocalMessage(Json{{"content", "/tmp/a.png"}}, kBobConv, kMe, "img1", "image", kBob));
    QTest::qWait(store.timings().confirmMs + 200);
    QCOMPARE(stored("own2")->status, QStringLiteral("sent"));
    QCOMPARE(stored("voice1")->status, QStringLiteral("sending"));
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
    QTest::newRow("screenshot in a stranger's chat")
        << "system" << R"({"event":"SCREENSHOT","convId":4200000099,"content":"截屏","targetUid":42})";
    QTest::newRow("screenshot naming a third user")
        << "system" << R"({"event":"SCREENSHOT","convId":700000042,"content":"截屏","targetUid":99})";
    QTest::newRow("screenshot into system notices")
        << "system" << R"({"event":"SCREENSHOT","convId":999999,"content":"截屏","targetUid":42})";
    QTest::newRow("screenshot in an unknown group")
        << "system" << R"({"event":"SCREENSHOT","convId":5555,"isGroup":true,"content":"截屏"})";
    QTest::newRow("recall in an unknown group")
        << "system" << R"({"event":"MEMBER_RECALL","convId":5555,"groupId":5555,"actorUid":42,"actorName":"鲍勃","msgId":"zz"})";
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

void ChatStoreTest::failedSliceCommitIsRetriedFrameByFrame()
{
    // A message whose row breaks a deferred constraint: its statements run, the COMMIT of
    // whatever transaction holds them fails.
    for (const char *sql : {"CREATE TABLE IF NOT EXISTS t_parent (id INTEGER PRIMARY KEY)",
                            "CREATE TABLE IF NOT EXISTS t_child (pid INTEGER REFERENCES t_parent(id) DEFERRABLE "
                            "INITIALLY DEFERRED)",
                            "CREATE TRIGGER IF NOT EXISTS t_poison AFTER INSERT ON im_message_local "
                            "WHEN NEW.msg_id LIKE 'poison%' BEGIN INSERT INTO t_child VALUES (404); END"})
        DBHelper::instance().runOnce(QString::fromLatin1(sql), {});
    ChatStoreTimings t = store.timings();
    t.sliceMs = 30;
    store.setTimings(t);
    testsupport::LogCapture log;
    // The first frame runs at once; after the slice's time is spent the rest wait and
    // then share one slice, and so one transaction.
    store.onMessage(privateData(kBob, kMe, "ok0", text("0")));
    QThread::msleep(40);
    for (const char *id : {"ok1", "poison1", "ok2"})
        store.onMessage(privateData(kBob, kMe, QString::fromLatin1(id), text(id)));
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 4);
    QTRY_VERIFY(log.contains(QStringLiteral("消息未能保存")));
    QVERIFY(stored("ok0") && stored("ok1") && stored("ok2"));
    QVERIFY(!stored("poison1"));
    QVERIFY(log.contains(QStringLiteral("poison1")));
    DBHelper::instance().runOnce(QStringLiteral("DROP TRIGGER t_poison"), {});
}

void ChatStoreTest::bigReadReceiptInPieces()
{
    // More ids than a few statements take, and no slice budget: the receipt pauses after
    // every statement. Every named row of the conversation is marked; rows it does not name
    // and another conversation's rows stay as they were; the message the user sent during
    // the pauses stays in the list.
    const int named = int(MessageDAO::kIdsPerStatement) * 2 + 7;
    const auto own = [](const QString &id, qint64 conv, qint64 to, int i) {
        return MessageModel(id, conv, kMe, to, QStringLiteral("text"), QStringLiteral("{\"content\":\"x\"}"), 1000 + i,
                            QStringLiteral("sent"));
    };
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.ensureConvExists(kCarolConv, kCarol));
    DBHelper::instance().withLock([&] {
        for (int i = 0; i < named + 3; ++i)
            MessageDAO().insert(own(QStringLiteral("r%1").arg(i), kBobConv, kBob, i));
        MessageDAO().insert(own(QStringLiteral("elsewhere"), kCarolConv, kCarol, 0));
    });
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    QStringList ids{QStringLiteral("elsewhere")};
    for (int i = named - 1; i >= 0; --i)
        ids.append(QStringLiteral("r%1").arg(i));
    ChatStoreTimings t = store.timings();
    t.sliceMs = 0;
    store.setTimings(t);
    auto read = store.onReadBatch(kBobConv, ids);
    wait(store.addLocalMessage(text("途中"), kBobConv, kMe, "during", "text", kBob));
    wait(std::move(read));

    for (int i = 0; i < named + 3; ++i)
        QCOMPARE(stored(QStringLiteral("r%1").arg(i))->status, QLatin1String(i < named ? "read" : "sent"));
    QCOMPARE(stored("elsewhere")->status, QStringLiteral("sent"));
    const auto list = store.getMessages(kBobConv);
    QVERIFY(std::any_of(list.cbegin(), list.cend(), [](const MessageModel &m) { return m.msgId == "during"; }));
    for (const MessageModel &m : list)
        if (m.msgId.startsWith(u'r'))
            QCOMPARE(m.status, QLatin1String(m.msgId.mid(1).toInt() < named ? "read" : "sent"));
}

JIXUN_TEST_MAIN(ChatStoreTest)
#include "chat_store_test.moc"
