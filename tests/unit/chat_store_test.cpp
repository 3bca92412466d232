// The chat store's road of a message, with frames from the local test server: received and
// own messages, hostile frames, re-delivery, turns and coalesced notifications.
#include "chat_store_fixture.h"
#include "large_ui_writes.h"

#include "core/models/reply_ref.h"
#include "core/sender/text_sender.h"
#include "turn_probe.h"
#include "utils/background_pool.h"

#include "core/store/unsaved_writes.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <sqlite3.h>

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
    void listOrderFollowsEachMessage();
    void longTextWrittenOnAWorker();
    void ownMessageEchoAndConfirmTimer();
    void ownLongTextKeepsTheWindowAndItsPlace();
    void queuedMessageWaitsAsSending();
    void hostileFrames_data();
    void hostileFrames();
    void badTimestampBecomesNow();
    void oddFields_data();
    void oddFields();
    void coalescedNotification();
    void framesTakeTurnsAndDieWithTheSession();
    void failedSliceCommitIsRetriedFrameByFrame();
    void bigReadReceiptInPieces();
    void longRowMarkedReadOffThisThread();
    void writesWaitForNoWorker_data();
    void writesWaitForNoWorker();
    void conversationTimeIsTheMessagesTime_data();
    void conversationTimeIsTheMessagesTime();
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

    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8100016", text("你好"))}});
    QTRY_VERIFY(store.getMessages(kBobConv).size() == 1);

    const MessageModel m = store.getMessages(kBobConv).first();
    QCOMPARE(m.status, QStringLiteral("received"));
    QVERIFY(m.localSeq.has_value());
    QCOMPARE(stored("8100016")->status, QStringLiteral("received"));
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
    QCOMPARE(ev.msgId, QStringLiteral("8100016"));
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
    Json data = privateData(kBob, 0, "8100006", *json::parse(payload), msgType);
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

void ChatStoreTest::listOrderFollowsEachMessage()
{
    // Each message moves its conversation: pinned rows first, then the newest message
    // first, equal times in the order they stood. Checked against a full stable sort of the
    // rows after every message, with new rows, ties, older times and a pin.
    struct Row
    {
        qint64 convId;
        bool pinned;
        qint64 at;
    };
    QList<Row> expected;
    const auto expectOrder = [&] {
        std::stable_sort(expected.begin(), expected.end(), [](const Row &a, const Row &b) {
            return a.pinned != b.pinned ? a.pinned : a.at > b.at;
        });
        QList<qint64> want, got;
        for (const Row &r : expected)
            want.append(r.convId);
        for (const Conversation &c : store.conversations())
            got.append(c.convId);
        return std::pair{want, got};
    };
    constexpr qint64 kBase = 1700000000000;
    const QList<std::pair<qint64, qint64>> steps{{101, 10}, {102, 20}, {103, 20}, {104, 5},  {102, 20}, {105, 20},
                                                 {101, 30}, {103, 1},  {104, 30}, {104, 2},  {105, 40}, {101, 40},
                                                 {102, 40}, {103, 40}, {102, 3},  {105, 41}, {101, 41}};
    int n = 0;
    for (const auto &[peer, at] : steps) {
        if (n == 8) { // pin the row of 103 halfway
            const qint64 conv = PrivateConvId(kMe, 103);
            wait(store.updateConvFields(conv, {{QStringLiteral("pinned"), 1}}));
            for (Row &r : expected)
                r.pinned = r.pinned || r.convId == conv;
            const auto [want, got] = expectOrder();
            QCOMPARE(got, want);
        }
        Json data = privateData(peer, kMe, QString::number(8200000 + n++), text(QStringLiteral("序")));
        data["timestamp"] = kBase + at;
        wait(store.onMessage(data));
        const qint64 conv = PrivateConvId(kMe, peer);
        const auto it = std::find_if(expected.begin(), expected.end(), [conv](const Row &r) { return r.convId == conv; });
        if (it == expected.end())
            expected.prepend({conv, false, kBase + at});
        else
            it->at = kBase + at;
        const auto [want, got] = expectOrder();
        QCOMPARE(got, want);
    }
}

void ChatStoreTest::longTextWrittenOnAWorker()
{
    // A long text is written out on a worker while the frames after it wait: they are stored
    // after it, in order, and the long one whole; its preview is only the start of it.
    const QString longText = QString(300000, u'长') + QStringLiteral("\n\"尾\"");
    QSignalSpy events(&store, &ChatStore::chatEvent);
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8300001", text(longText))}});
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8300002", text("短"))}});
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 2);
    QCOMPARE(store.getMessages(kBobConv)[0].msgId, QStringLiteral("8300001"));
    QCOMPARE(store.getMessages(kBobConv)[0].contentText(), longText);
    QCOMPARE(stored("8300001")->contentText(), longText);
    QVERIFY(stored("8300001")->localSeq < stored("8300002")->localSeq);
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events[0][0].value<ChatEvent>().msgId, QStringLiteral("8300001"));
    QCOMPARE(events[1][0].value<ChatEvent>().msgId, QStringLiteral("8300002"));
    QCOMPARE(store.conversation(kBobConv)->lastMsg, QStringLiteral("短"));
    QCOMPARE(store.getUnread(kBobConv), 2);

    // The preview of a long text is its start, in the list and in the stored row.
    wait(store.onMessage(privateData(kBob, kMe, "8300003", text(longText))));
    QCOMPARE(store.conversation(kBobConv)->lastMsg, longText.left(1024));
    QCOMPARE(ConversationDAO().findById(kBobConv)->lastMsg, longText.left(1024));

    // Holds every worker of the pool until the returned gate is released (or dropped).
    struct Held {
        std::shared_ptr<QSemaphore> gate;
        int n;
        ~Held() { gate->release(n); }
        void release() { gate->release(std::exchange(n, 0)); }
    };
    const auto holdWorkers = [] {
        QThreadPool *pool = backgroundPool();
        const int threads = pool->maxThreadCount();
        auto started = std::make_shared<QSemaphore>();
        std::unique_ptr<Held> held(new Held{std::make_shared<QSemaphore>(), threads}); // no temporary: its end would open the gate
        for (int i = 0; i < threads; ++i)
            pool->start([started, gate = held->gate] {
                started->release();
                gate->acquire();
            });
        return started->tryAcquire(threads, 10000) ? std::move(held) : nullptr;
    };

    // Written on a worker, never on this thread: while every worker is busy the message waits
    // (its conversation already made), and it is stored once they are free.
    {
        auto workers = holdWorkers();
        QVERIFY(workers);
        auto held = store.onMessage(privateData(kCarol, kMe, "8300010", text(longText)));
        QTRY_VERIFY(ConversationDAO().exists(kCarolConv));
        QVERIFY2(!stored("8300010"), "the long text was written on the UI thread");
        QVERIFY(store.getMessages(kCarolConv).isEmpty());
        workers->release();
        wait(std::move(held));
        QCOMPARE(stored("8300010")->contentText(), longText);
        QCOMPARE(store.getMessages(kCarolConv).size(), 1);
    }

    // Signed out while the worker writes: nothing of it is stored for the next user. The
    // workers are held so that the sign-out surely comes first.
    {
        auto workers = holdWorkers();
        QVERIFY(workers);
        auto pending = store.onMessage(privateData(kBob, kMe, "8300004", text(longText)));
        wait(store.clear());
        workers->release();
        wait(std::move(pending));
        QVERIFY(!stored("8300004"));
        QVERIFY(store.getMessages(kBobConv).isEmpty());
    }
}

void ChatStoreTest::ownMessageEchoAndConfirmTimer()
{
    // Sent through the server, which echoes it back.
    const MessageModel m = wait(store.addLocalMessage(text("出发"), kBobConv, kMe, "8100022", "text", kBob));
    QCOMPARE(m.status, QStringLiteral("sending"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sending"));
    QCOMPARE(stored("8100022")->status, QStringLiteral("sending"));
    WSClient::instance().send(Json{{"type", "PRIVATE"}, {"data", privateData(kMe, kBob, "8100022", text("出发"))}});
    QTRY_COMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("sent"));
    QCOMPARE(stored("8100022")->status, QStringLiteral("sent"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));
    QCOMPARE(store.getUnread(kBobConv), 0);

    // Read by the peer, then echoed once more: it stays read (not "未读").
    wait(store.onReadBatch(kBobConv, {"8100022"}));
    QCOMPARE(stored("8100022")->status, QStringLiteral("read"));
    wait(store.onMessage(privateData(kMe, kBob, "8100022", text("出发"))));
    QCOMPARE(stored("8100022")->status, QStringLiteral("read"));
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("read"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("read"));

    // The echo handled first: one row, "sent", and the confirmation timer leaves it.
    wait(store.onMessage(privateData(kMe, kBob, "8100023", text("先到"))));
    wait(store.addLocalMessage(text("先到"), kBobConv, kMe, "8100023", "text", kBob));
    const auto list = store.getMessages(kBobConv);
    QCOMPARE(std::count_if(list.cbegin(), list.cend(), [](const MessageModel &x) { return x.msgId == "8100023"; }), 1);
    QCOMPARE(list.last().status, QStringLiteral("sent"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));

    // Without an echo: media, a voice clip too, wait for their upload to mark them.
    wait(store.addLocalMessage(Json{{"content", "/tmp/v.m4a"}}, kBobConv, kMe, "8100031", "voice", kBob));
    wait(store.addLocalMessage(Json{{"content", "/tmp/a.png"}}, kBobConv, kMe, "8100012", "image", kBob));
    QTest::qWait(store.timings().confirmMs + 200);
    QCOMPARE(stored("8100023")->status, QStringLiteral("sent"));
    QCOMPARE(stored("8100031")->status, QStringLiteral("sending"));
    QCOMPARE(stored("8100012")->status, QStringLiteral("sending"));
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("sending"));
}

// A stored message's status, its text left unread.
QString statusOf(const QString &msgId)
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT status FROM im_message_local WHERE msg_id = ?"), {msgId});
    return q.next() ? q.value(0).toString() : QString();
}

// An own text at the link's limit, then a short one sent right after it: the long one is
// prepared, encoded and stored off this thread (no turn near a frame's time), yet neither
// the database nor the link sees the short one first; its echo is handled off this thread
// too: the UI thread's connection writes no row of it. The link is down while they are
// stored, so that the server (on this thread) is not measured.
void ChatStoreTest::ownLongTextKeepsTheWindowAndItsPlace()
{
    std::optional<testsupport::LargeUiWrites> largeRows(std::in_place);
    WSClient &ws = WSClient::instance();
    const auto speak = qScopeGuard([this] { m_server.setSilent(false); });
    m_server.setSilent(true);
    m_server.dropSockets(kMe);
    QTRY_VERIFY(!ws.isReady());
    const QString longText =
        QStringLiteral("长文\n") + QString(WSClient::kMaxOwnFrameBytes - 2048, u'a') + QStringLiteral("\"尾\"");
    const auto outgoing = [](const QString &content) {
        OutgoingText out;
        out.convId = kBobConv;
        out.targetId = kBob;
        out.content = content;
        return out;
    };
    std::optional<QString> longId, shortId;
    {
        testsupport::TurnProbe probe;
        auto sendingLong = TextSender::send(outgoing(longText));
        auto sendingShort = TextSender::send(outgoing(QStringLiteral("短")));
        longId = wait(std::move(sendingLong));
        shortId = wait(std::move(sendingShort));
        JIXUN_VERIFY_TURNS(probe, 50);
    }
    QVERIFY(longId && shortId);
    QVERIFY(stored(*longId)->localSeq < stored(*shortId)->localSeq);
    QVERIFY(stored(*longId)->contentText() == longText);
    QCOMPARE(store.getMessages(kBobConv).last().msgId, *shortId);
    QCOMPARE(ws.pendingCount(), 2);

    m_server.setSilent(false);
    ws.reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 2, 20000);
    const QList<LoggedFrame> frames = m_server.framesOfType(QStringLiteral("PRIVATE"));
    QCOMPARE(json::str(frames.first().frame.at("data"), "msgId"), *longId);
    QVERIFY(json::str(frames.first().frame.at("data").at("payload"), "content") == longText);
    QCOMPARE(json::str(frames.last().frame.at("data"), "msgId"), *shortId);
    QTRY_COMPARE_WITH_TIMEOUT(stored(*longId)->status, QStringLiteral("sent"), 10000);
    QTRY_COMPARE(stored(*shortId)->status, QStringLiteral("sent"));
    QCOMPARE(largeRows->rows(), QStringList());

    // Its echo again after it failed (the echo came late): it reads sent again, its row
    // written again off this thread.
    largeRows.reset(); // the test marks it failed on this thread itself
    storeRows([&] { MessageDAO().updateStatus(*longId, QStringLiteral("failed")); });
    store.setMessageStatus(kBobConv, *longId, QStringLiteral("failed"));
    largeRows.emplace();
    // Handed over as the link hands a frame over: a copy of it here would be the test's turn.
    Json echo = privateData(kMe, kBob, *longId, text(longText));
    {
        testsupport::TurnProbe probe;
        wait(store.onMessage(std::move(echo)));
        QTest::qWait(1);
        JIXUN_VERIFY_TURNS(probe, 25);
    }
    QTRY_COMPARE(statusOf(*longId), QStringLiteral("sent"));
    QCOMPARE(largeRows->rows(), QStringList());
}

// Sent while the link is down, a message waits in the link's queue: it reads "sending" past
// the echo's time, never "failed" (a user would type it again); once the link is back it goes
// out, once, and its echo makes it "sent".
void ChatStoreTest::queuedMessageWaitsAsSending()
{
    WSClient &ws = WSClient::instance();
    const auto speak = qScopeGuard([this] { m_server.setSilent(false); });
    m_server.setSilent(true);
    m_server.dropSockets(kMe);
    QTRY_VERIFY(!ws.isReady());
    const QString id = QStringLiteral("8100040");
    wait(store.addLocalMessage(text("离线时发出"), kBobConv, kMe, id, "text", kBob));
    ws.send(Json{{"type", "PRIVATE"}, {"data", privateData(kMe, kBob, id, text("离线时发出"))}});
    QCOMPARE(ws.pendingCount(), 1);
    QTest::qWait(3 * store.timings().confirmMs);
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("sending"));
    QCOMPARE(stored(id)->status, QStringLiteral("sending"));
    QCOMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sending"));

    m_server.setSilent(false);
    ws.reconnect();
    QTRY_VERIFY_WITH_TIMEOUT(ws.isReady(), 10000);
    QTRY_COMPARE(stored(id)->status, QStringLiteral("sent"));
    QCOMPARE(store.getMessages(kBobConv).last().status, QStringLiteral("sent"));
    QTRY_COMPARE(store.conversation(kBobConv)->lastMsgStatus, QStringLiteral("sent"));
    // The confirmation time passes again and the server has every frame sent before a
    // round trip: one frame of the message, and it stays sent.
    QTest::qWait(2 * store.timings().confirmMs);
    settleLink();
    const QList<LoggedFrame> frames = m_server.framesOfType(QStringLiteral("PRIVATE"));
    QCOMPARE(std::count_if(frames.cbegin(), frames.cend(),
                           [&id](const LoggedFrame &f) {
                               const auto data = f.frame.find("data");
                               return data != f.frame.end() && json::str(*data, "msgId") == id;
                           }),
             1);
    QCOMPARE(stored(id)->status, QStringLiteral("sent"));
}

void ChatStoreTest::hostileFrames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("data");
    const auto priv = [](qint64 from, qint64 to, const char *id) {
        return json::dumpString(privateData(from, to, id, text("恶意")));
    };
    QTest::newRow("private between others") << "private" << priv(kBob, kCarol, "h1");
    Json mismatched = privateData(kBob, kMe, "8100008", text("恶意"));
    mismatched["convId"] = kGroup;
    QTest::newRow("private into a group id") << "private" << json::dumpString(mismatched);
    QTest::newRow("private reusing another's id") << "private" << priv(kCarol, kMe, "8100030");
    Json sys = privateData(kBob, 0, "8100009", text("恶意"));
    sys["convId"] = SystemConvId;
    QTest::newRow("group into system notices") << "group" << json::dumpString(sys);
    Json intoPrivate = sys;
    intoPrivate["convId"] = kBobConv;
    QTest::newRow("group into a one-to-one") << "group" << json::dumpString(intoPrivate);
    Json reuse = sys;
    reuse["convId"] = kGroup;
    reuse["msgId"] = "8100030";
    QTest::newRow("group reusing another's id") << "group" << json::dumpString(reuse);
    Json badType = privateData(kCarol, kMe, "8100010", text("x"));
    badType["msgType"] = 5;
    QTest::newRow("bad field type") << "private" << json::dumpString(badType);
    QTest::newRow("recall from another conversation")
        << "system" << R"({"event":"MEMBER_RECALL","convId":700000099,"actorUid":99,"actorName":"卡罗尔","msgId":"8100030"})";
    QTest::newRow("recall by someone else")
        << "system" << R"({"event":"MEMBER_RECALL","convId":700000042,"actorUid":7,"actorName":"我","msgId":"8100030"})";
    QTest::newRow("recall in a stranger's chat")
        << "system" << R"({"event":"MEMBER_RECALL","convId":4200000099,"actorUid":42,"actorName":"鲍勃","msgId":"8100030"})";
    QTest::newRow("screenshot in a stranger's chat")
        << "system" << R"({"event":"SCREENSHOT","convId":4200000099,"content":"截屏","targetUid":42})";
    QTest::newRow("screenshot naming a third user")
        << "system" << R"({"event":"SCREENSHOT","convId":700000042,"content":"截屏","targetUid":99})";
    QTest::newRow("screenshot into system notices")
        << "system" << R"({"event":"SCREENSHOT","convId":999999,"content":"截屏","targetUid":42})";
    QTest::newRow("screenshot in an unknown group")
        << "system" << R"({"event":"SCREENSHOT","convId":5555,"isGroup":true,"content":"截屏"})";
    QTest::newRow("recall in an unknown group")
        << "system" << R"({"event":"MEMBER_RECALL","convId":5555,"groupId":5555,"actorUid":42,"actorName":"鲍勃","msgId":"8100032"})";
    QTest::newRow("call between others") << "call" << "";
    QTest::newRow("receipt naming another conversation") << "read" << "";
}

void ChatStoreTest::hostileFrames()
{
    QFETCH(QString, kind);
    QFETCH(QString, data);
    seedBobMessage();
    wait(store.addLocalMessage(text("我的"), kBobConv, kMe, "8100017", "text", kBob));
    wait(store.onMessage(privateData(kMe, kBob, "8100017", text("我的"))));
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
        wait(store.onReadBatch(kCarolConv, {"8100017", "8100030"}));

    const auto victim = stored("8100030");
    QVERIFY(victim);
    QCOMPARE(victim->convId, kBobConv);
    QCOMPARE(victim->contentText(), QStringLiteral("原文"));
    QCOMPARE(stored("8100017")->status, QStringLiteral("sent"));
    QCOMPARE(store.conversations().size(), before.size());
    QCOMPARE(ConversationDAO().loadAll().size(), before.size());
    QCOMPARE(store.getUnread(kBobConv), unread);
    QCOMPARE(store.getMessages(kBobConv).size(), 2);
    QVERIFY(!ConversationDAO().findById(SystemConvId));
}

void ChatStoreTest::badTimestampBecomesNow()
{
    Json d = privateData(kBob, kMe, "8100026", text("时间"));
    d["timestamp"] = "昨天";
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    wait(store.onMessage(d));
    QVERIFY(stored("8100026")->timestamp >= before);
    QCOMPARE(store.getMessages(kBobConv).size(), 1);
    QCOMPARE(store.getUnread(kBobConv), 1);
}

void ChatStoreTest::oddFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("value"); // JSON, or "absent"
    QTest::addColumn<QString>("storedId"); // the id the message is stored under; "" when dropped
    QTest::addColumn<bool>("quoteKept");

    const auto row = [](const char *name, const char *field, const QByteArray &value, const char *storedId,
                        bool quoteKept = false) {
        QTest::newRow(name) << field << value << storedId << quoteKept;
    };
    row("timestamp -1", "timestamp", "-1", "");
    row("timestamp 0", "timestamp", "0", "");
    row("timestamp 2^63-1", "timestamp", "9223372036854775807", "");
    row("timestamp 2^64-1", "timestamp", "18446744073709551615", "");
    row("timestamp in 2101", "timestamp", "4133980800000", "");
    row("timestamp in 1970", "timestamp", "1", "1001");
    row("timestamp late in 2100", "timestamp", "4133980799999", "1001");
    row("id numeric", "msgId", "12345", "12345");
    row("id of 20 digits", "msgId", "\"18446744073709551615\"", "18446744073709551615");
    row("id of 21 digits", "msgId", "\"184467440737095516150\"", "");
    row("id of 5,000 digits", "msgId", "\"" + QByteArray(5000, '7') + "\"", "");
    row("id not decimal", "msgId", "\"m1\"", "");
    row("id empty", "msgId", "\"\"", "");
    row("id 0", "msgId", "0", "");
    row("id negative", "msgId", "-5", "");
    row("id real", "msgId", "1.5", "");
    row("id null", "msgId", "null", "");
    row("payload 5", "payload", "5", "");
    row("payload [1,2]", "payload", "[1,2]", "");
    row("payload null", "payload", "null", "");
    row("payload absent", "payload", "absent", "");
    row("payload text of no object", "payload", "\"[1,2]\"", "");
    row("payload text holding an object", "payload", R"("{\"content\":\"奇怪\"}")", "1001");
    row("replyTo x", "replyTo", "\"x\"", "1001");
    row("replyTo 5", "replyTo", "5", "1001");
    row("replyTo naming no message", "replyTo", R"({"msg_id":"abc","content":"q"})", "1001");
    row("replyTo of a message", "replyTo", R"({"msg_id":"900","from_uid":42,"msg_type":"text","content":"q"})",
        "1001", true);
}

void ChatStoreTest::oddFields()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, value);
    QFETCH(QString, storedId);
    QFETCH(bool, quoteKept);
    // The same checks on a one-to-one and on a group message.
    for (const qint64 conv : {kBobConv, kGroup}) {
        reset();
        Json d = privateData(kBob, conv == kGroup ? 0 : kMe, "1001", text("奇怪"));
        d["convId"] = conv;
        if (value == "absent")
            d.erase(field.toStdString());
        else
            d[field.toStdString()] = *json::parse(value);
        testsupport::LogCapture log;
        wait(conv == kGroup ? store.onGroupMessage(d) : store.onMessage(d));

        const QList<MessageModel> rows = MessageDAO().loadTail(conv);
        QCOMPARE(rows.size(), storedId.isEmpty() ? 0 : 1);
        QCOMPARE(store.getMessages(conv).size(), rows.size());
        QCOMPARE(ConversationDAO().findById(conv).has_value(), !storedId.isEmpty());
        // A dropped frame is logged once, and none of it is written to the log.
        const QStringList drops = log.lines().filter(QStringLiteral("丢弃"));
        QCOMPARE(drops.size(), storedId.isEmpty() ? 1 : 0);
        QVERIFY(!log.contains(QStringLiteral("奇怪")) && !log.contains(QStringLiteral("7777777777")));
        if (storedId.isEmpty())
            continue;
        QCOMPARE(rows[0].msgId, storedId);
        QCOMPARE(rows[0].contentText(), QStringLiteral("奇怪"));
        QCOMPARE(rows[0].replyTo.has_value(), quoteKept);
        if (quoteKept)
            QCOMPARE(ReplyRef::fromText(*rows[0].replyTo)->msgId, QStringLiteral("900"));
    }
}

void ChatStoreTest::coalescedNotification()
{
    // A change notified by itself leaves none pending: one from before (the last test's)
    // rides along with it, however long it waited.
    {
        QSignalSpy settled(&store, &ChatStore::changed);
        store.setConnecting(store.isConnecting());
        QTRY_COMPARE(settled.size(), 1);
    }
    QSignalSpy changed(&store, &ChatStore::changed);
    QElapsedTimer t;
    t.start();
    qint64 firstAt = -1;
    connect(&store, &ChatStore::changed, this, [&] {
        if (firstAt < 0)
            firstAt = t.elapsed();
    });
    // Two changes of one turn: however busy the machine, both fall inside the window.
    store.setConnecting(true);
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
        store.onMessage(privateData(kBob, kMe, QString("90%1").arg(i), text(QString::number(i))));
    QVERIFY(store.getMessages(kBobConv).isEmpty());
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 5);
    QStringList order;
    for (const auto &m : store.getMessages(kBobConv))
        order.append(m.msgId);
    QCOMPARE(order, (QStringList{"900", "901", "902", "903", "904"}));

    // Frames still waiting at sign-out are the last user's: never applied.
    store.onMessage(privateData(kBob, kMe, "8100015", text("迟到")));
    store.handleSystemGlobal(Json{{"content", "迟到的公告"}});
    wait(store.clear());
    QTest::qWait(50);
    QVERIFY(!stored("8100015"));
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
                            "WHEN NEW.msg_id = '404' BEGIN INSERT INTO t_child VALUES (404); END"})
        DBHelper::instance().runOnce(QString::fromLatin1(sql), {});
    ChatStoreTimings t = store.timings();
    t.sliceMs = 30;
    store.setTimings(t);
    testsupport::LogCapture log;
    // The first frame runs at once; after the slice's time is spent the rest wait and
    // then share one slice, and so one transaction.
    store.onMessage(privateData(kBob, kMe, "8100021", text("0")));
    QThread::msleep(40);
    for (const char *id : {"11", "404", "12"})
        store.onMessage(privateData(kBob, kMe, QString::fromLatin1(id), text(id)));
    QTRY_COMPARE(store.getMessages(kBobConv).size(), 4);
    QTRY_VERIFY(log.contains(QStringLiteral("消息未能保存")));
    QVERIFY(stored("8100021") && stored("11") && stored("12"));
    QVERIFY(!stored("404"));
    QVERIFY(log.contains(QStringLiteral("404")));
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
    storeRows([&] {
        DBHelper::instance().withLock([&] {
            for (int i = 0; i < named + 3; ++i)
                MessageDAO().insert(own(QStringLiteral("r%1").arg(i), kBobConv, kBob, i));
            MessageDAO().insert(own(QStringLiteral("elsewhere"), kCarolConv, kCarol, 0));
        });
    });
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    QStringList ids{QStringLiteral("elsewhere")};
    for (int i = named - 1; i >= 0; --i)
        ids.append(QStringLiteral("r%1").arg(i));
    ChatStoreTimings t = store.timings();
    t.sliceMs = 0;
    store.setTimings(t);
    auto read = store.onReadBatch(kBobConv, ids);
    wait(store.addLocalMessage(text("途中"), kBobConv, kMe, "8100005", "text", kBob));
    wait(std::move(read));

    for (int i = 0; i < named + 3; ++i)
        QCOMPARE(stored(QStringLiteral("r%1").arg(i))->status, QLatin1String(i < named ? "read" : "sent"));
    QCOMPARE(stored("elsewhere")->status, QStringLiteral("sent"));
    const auto list = store.getMessages(kBobConv);
    QVERIFY(std::any_of(list.cbegin(), list.cend(), [](const MessageModel &m) { return m.msgId == "8100005"; }));
    for (const MessageModel &m : list)
        if (m.msgId.startsWith(u'r'))
            QCOMPARE(m.status, QLatin1String(m.msgId.mid(1).toInt() < named ? "read" : "sent"));
}

// A received text of 16 MiB (only a restored backup holds one past the link's limit) marked
// read as its chat opens: its row is written again whole, off this thread.
void ChatStoreTest::longRowMarkedReadOffThisThread()
{
    wait(store.ensureConvExists(kBobConv, kBob));
    const QString content = QString(16 * 1024 * 1024, u'a');
    storeMessage(MessageModel(QStringLiteral("restored"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(content), 1000, QStringLiteral("received")));
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    std::optional<QCoro::Task<void>> arriving;
    {
        testsupport::TurnProbe probe;
        wait(store.onReadBatch(kBobConv, {QStringLiteral("restored")}));
        QTest::qWait(1); // a turn of the event loop ends the probe's last sample
        JIXUN_VERIFY_TURNS(probe, 25);
    }
    QTRY_COMPARE(statusOf("restored"), QStringLiteral("read"));
    QVERIFY(stored("restored")->contentText() == content);
}

void ChatStoreTest::writesWaitForNoWorker_data()
{
    // What the store may write on its own connection while a worker writes a long row.
    QTest::addColumn<QString>("write");
    for (const char *write : {"its own summary", "muted", "unread", "deleted", "a message arrives"})
        QTest::newRow(write) << QString::fromLatin1(write);
}

// A worker's write of a megabyte row holds the file's write lock for as long as it takes
// (hundreds of milliseconds on a busy disk). Here another connection holds the lock for two
// seconds, so the worker's write stays under way: every store write meanwhile is kept, none
// sleeps in SQLite's busy handler, and all land once the worker is done.
void ChatStoreTest::writesWaitForNoWorker()
{
    QFETCH(QString, write);
    wait(store.ensureConvExists(kBobConv, kBob));
    wait(store.ensureConvExists(kCarolConv, kCarol));
    storeMessage(MessageModel(QStringLiteral("restored"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              MessageModel::textPayload(QString(2 * 1024 * 1024, u'a')), 1000,
                              QStringLiteral("received")));
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));

    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(DBHelper::databasePath(kMe)).constData(), &other), SQLITE_OK);
    const auto closeOther = qScopeGuard([other] { sqlite3_close(other); });
    // Once the file's write lock is free: the program's own connections may still hold it a
    // moment (a checkpoint of its log, the last row's writes landing).
    sqlite3_busy_timeout(other, int(60000 * testsupport::slowdown()));
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Let go from another thread: a store write that waited would hold this one meanwhile.
    std::atomic<int> committed{-1};
    std::unique_ptr<QThread> letGo(QThread::create([other, &committed] {
        QThread::sleep(2);
        committed = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    }));
    letGo->start();
    std::optional<QCoro::Task<void>> arriving;
    {
        testsupport::TurnProbe probe;
        wait(store.onReadBatch(kBobConv, {QStringLiteral("restored")}));
        if (write == QLatin1String("muted"))
            wait(store.updateConvFields(kCarolConv, {{QStringLiteral("mute"), 1}}));
        else if (write == QLatin1String("unread"))
            wait(store.setUnread(kCarolConv, 5));
        else if (write == QLatin1String("deleted"))
            wait(store.deleteConversation(kCarolConv));
        else if (write == QLatin1String("a message arrives")) // frames wait for the worker
            arriving.emplace(store.onMessage(privateData(kCarol, kMe, "8100077", text("你好"))));
        QTest::qWait(1); // a turn of the event loop ends the probe's last sample
        JIXUN_VERIFY_TURNS(probe, 25);
    }
    QVERIFY(letGo->wait(60000));
    QCOMPARE(committed.load(), SQLITE_OK);
    if (arriving)
        wait(std::move(*arriving));

    QTRY_COMPARE(statusOf("restored"), QStringLiteral("read"));
    QTRY_VERIFY(UnsavedWrites::instance().isEmpty());
    const auto carol = ConversationDAO().findById(kCarolConv);
    if (write == QLatin1String("muted"))
        QVERIFY(carol && carol->mute);
    else if (write == QLatin1String("unread"))
        QVERIFY(carol && carol->unread == 5);
    else if (write == QLatin1String("deleted"))
        QVERIFY(!carol);
    else if (write == QLatin1String("a message arrives"))
        QVERIFY(stored("8100077"));
    QCOMPARE(ConversationDAO().findById(kBobConv)->unread, qint64(0));
}

void ChatStoreTest::conversationTimeIsTheMessagesTime_data()
{
    // The conversation's times after each change of its last message: that message's time,
    // however long ago it was.
    QTest::addColumn<QString>("change");
    QTest::addColumn<qint64>("convId");
    QTest::addColumn<qint64>("time");
    constexpr qint64 t = 1600000000000;
    QTest::newRow("arriving") << "arriving" << kBobConv << t + 2;
    QTest::newRow("sent from another device") << "sent" << kBobConv << t + 2;
    QTest::newRow("recalled") << "recalled" << kBobConv << t + 3;
    QTest::newRow("deleted") << "deleted" << kBobConv << t + 1;
    QTest::newRow("system line") << "system line" << kBobConv << t + 3;
    QTest::newRow("group event") << "group event" << kGroup << t + 3;
    QTest::newRow("global notice") << "global notice" << SystemConvId << t + 3;
}

void ChatStoreTest::conversationTimeIsTheMessagesTime()
{
    QFETCH(QString, change);
    QFETCH(qint64, convId);
    QFETCH(qint64, time);
    constexpr qint64 t = 1600000000000;
    const auto arrive = [this](qint64 from, qint64 to, const char *id, qint64 at) {
        Json d = privateData(from, to, id, text("消息"));
        d["timestamp"] = at;
        wait(store.onMessage(d));
    };
    arrive(kBob, kMe, "8300001", t + 1);
    if (change == QLatin1String("sent"))
        arrive(kMe, kBob, "8300002", t + 2);
    else
        arrive(kBob, kMe, "8300002", t + 2);
    if (change == QLatin1String("recalled"))
        wait(store.handleSystemEvent(Json{{"event", "MEMBER_RECALL"}, {"convId", kBobConv}, {"actorUid", kBob},
                                          {"actorName", "鲍勃"}, {"msgId", "8300002"}, {"timestamp", t + 3}}));
    else if (change == QLatin1String("deleted"))
        wait(store.deleteMessage(kBobConv, QStringLiteral("8300002")));
    else if (change == QLatin1String("system line"))
        wait(store.addSystemMessage(kBobConv, QStringLiteral("提示"), t + 3, false, kBob));
    else if (change == QLatin1String("group event"))
        wait(store.handleGroupSystemEvent(
            Json{{"event", "QUIT_MEMBER"}, {"groupId", kGroup}, {"extra", Json{{"nickname", "甲"}, {"timestamp", t + 3}}}}));
    else if (change == QLatin1String("global notice"))
        wait(store.handleSystemGlobal(Json{{"title", "公告"}, {"content", "维护"}, {"timestamp", t + 3}}));
    const auto times = [convId] {
        auto row = DBHelper::instance().select(
            QStringLiteral("SELECT last_msg_at, updated_at FROM im_conversation_local WHERE conv_id = ?"), {convId});
        return row.next() ? std::pair(row.row().toInt64(0), row.row().toInt64(1)) : std::pair(qint64(-1), qint64(-1));
    };
    QTRY_COMPARE(times(), std::pair(time, time));
    // A change of the conversation itself is stamped with its own time.
    wait(store.updateConvFields(convId, {{QStringLiteral("mute"), 1}}));
    QVERIFY(times().second > time);
    QCOMPARE(times().first, time);
}

JIXUN_TEST_MAIN(ChatStoreTest)
#include "chat_store_test.moc"
