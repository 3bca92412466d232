// The WebSocket link against the local test server: handshake, queue, heartbeat,
// reconnection, the server's error frames and malformed input.
#include "test_support.h"

#include "core/app/server_config.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/db/db_helper.h"
#include "core/ws/frame_sinks.h"
#include "core/ws/ws_client.h"
#include "test_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QWebSocket>

namespace {

// The timings as shipped, but AUTH 30 ms after a connect instead of 300 ms: only
// authFollowsConnect measures that delay, the other tests need not wait it out.
WsTimings quickAuth()
{
    WsTimings t = WsTimings::standard();
    t.authDelayMs = 30;
    return t;
}

// Records what the client asks of the user interface, so a test can compare the exact list of
// toasts and the number of sign-in pages shown. init() empties both, so the counts start from zero
// for every test and every data row.
struct FakeUi : UiBridge {
    QStringList toasts;
    int signInPages = 0;
    void showToast(const QString &text) override { toasts.append(text); }
    void showSignInPage() override { ++signInPages; }
};

// One object plays both sinks, so a test can check delivered frames and link state in one place.
// The handlers never suspend: each has recorded its argument by the time its task finishes.
struct FakeChat : ChatFrameSink, LinkStateSink {
    QList<Json> privates;
    QList<Json> groups;
    QList<QPair<qint64, QStringList>> reads;
    QList<Json> systems;
    QList<Json> globals;
    bool connected = false;
    bool connecting = false;
    QCoro::Task<void> onMessage(Json data) override
    {
        // Recorded before the type check, so a text payload is still counted even though the
        // handler then fails.
        privates.append(data);
        // The exception ends up in the returned task, which imitates a handler that chokes on its
        // data. malformedFramesKeepLink sends a PRIVATE frame with text as its data and expects
        // the link to survive this throw.
        if (data.is_string())
            throw std::runtime_error("not a message");
        co_return;
    }
    QCoro::Task<void> onGroupMessage(Json data) override
    {
        groups.append(data);
        co_return;
    }
    QCoro::Task<void> onReadBatch(qint64 convId, QStringList ids) override
    {
        reads.append({convId, ids});
        co_return;
    }
    QCoro::Task<void> handleSystemEvent(Json data) override
    {
        systems.append(data);
        co_return;
    }
    QCoro::Task<void> handleSystemGlobal(Json data) override
    {
        globals.append(data);
        co_return;
    }
    void setConnecting(bool v) override { connecting = v; }
    void setConnected(bool v) override { connected = v; }
};

// The server maps each token to a user of the fixture: sockets signed in with this one are counted
// under uid 7, those with the next one under uid 42.
const QString kAlice = QStringLiteral("token-alice-7");
const QString kBob = QStringLiteral("token-bob-42");

// Keeps the order of the log, so comparing the result with a list checks arrival order as well as
// content. It expects frames shaped like those of textFrame(), with a payload object inside data.
QStringList contentsOf(const QList<LoggedFrame> &frames)
{
    QStringList out;
    for (const auto &f : frames)
        out.append(json::str(f.frame["data"]["payload"], "content"));
    return out;
}

// By default a message from alice (7) to bob (42). The sender stays 7 even when bob's link sends
// the frame, and msgId is "1" each time, so tests tell messages apart by their content.
Json textFrame(const QString &content, qint64 to = 42)
{
    return Json{{"type", "PRIVATE"},
                {"data", Json{{"convId", 700000042}, {"fromUid", 7}, {"toUid", to}, {"msgType", "text"},
                              {"msgId", "1"}, {"payload", Json{{"content", json::toStd(content)}}}, {"replyTo", nullptr}}}};
}

} // namespace

// The tests share one client singleton, one server and one pair of recorders, so their
// independence rests on init() and cleanup(). The server lives on the test's own thread: it makes
// progress only while the event loop runs, as in the QTRY_ macros, qWait() or QCoro::waitFor().
// Code between those calls runs without the server reacting.
class WsClientTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each test function, and around each row of a
    // data-driven one.
    void init();
    void cleanup();

    void authFollowsConnect();
    void framesWaitForReadyInOrder();
    void needAuthReauthenticatesAndHeartbeatsAreNeverQueued();
    void backoffSchedule();
    void dropReconnectsAtOnce();
    void silenceDeclaresLinkDead();
    void errorFrames_data();
    void errorFrames();
    void kickedTwiceSignsOutOnce();
    void closeDropsQueueAcrossSignIn();
    void closeSendsWhatWasWritten();
    void dispatchTable();
    void malformedFramesKeepLink();
    void serverRoutesMessages();

private:
    void connectAs(const QString &token);
    // Runs the event loop while it polls, so server and client can both proceed. It returns false
    // on a time-out rather than failing the test, hence the QVERIFY around each call.
    bool waitReady(int ms = 10000) { return QTest::qWaitFor([] { return WSClient::instance().isReady(); }, ms); }

    TestServer m_server;
    FakeUi m_ui;
    FakeChat m_chat;
};

// Runs once, before the first test. The UI bridge and the sinks receive raw pointers to members of
// this object, so those members have to stay at the same address for the whole run.
void WsClientTest::initTestCase()
{
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    // Read only after start() has succeeded, because the addresses come from the running server.
    ServerConfig::baseUrl = m_server.baseUrl();
    ServerConfig::wsUrl = m_server.wsUrl();
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    UiBridge::set(&m_ui);
    FrameSinks::chat = &m_chat;
    FrameSinks::linkState = &m_chat;
}

void WsClientTest::init()
{
    m_server.setSilent(false);
    m_server.clearLogs();
    m_ui.toasts.clear();
    m_ui.signInPages = 0;
    // Assigning over the existing object resets its records while keeping its address, which
    // FrameSinks::chat and FrameSinks::linkState still point to.
    m_chat = FakeChat();
    // The timings stay in the singleton from one test to the next. Without this line the shortened
    // heartbeat or the scaled delays of an earlier test would apply here too.
    WSClient::instance().setTimings(quickAuth());
}

// Closes the link, then waits until neither user has a socket on the server. Otherwise a late
// disconnect from this test could disturb the socket counts of the next one.
void WsClientTest::cleanup()
{
    WSClient::instance().close();
    // Needed when a check failed while the server was silent: the failing macro returns from the
    // test before its own setSilent(false).
    m_server.setSilent(false);
    QTRY_COMPARE(m_server.socketCount(7) + m_server.socketCount(42), 0);
}

// Returns before the socket is open. Callers either wait with waitReady() or use the gap to send
// frames that must be queued. cleanup() has closed the client after the previous test, so the
// reset comes before the new connect.
void WsClientTest::connectAs(const QString &token)
{
    WSClient &ws = WSClient::instance();
    ws.resetForNewLogin();
    ws.connect(m_server.wsUrl(), token);
}

void WsClientTest::authFollowsConnect()
{
    WSClient::instance().setTimings(WsTimings::standard());
    QElapsedTimer sinceConnect;
    connect(&m_server, &TestServer::socketConnected, this, [&sinceConnect] { sinceConnect.start(); });
    // -1 means that no AUTH has been seen; 0 would be a valid reading of the clock.
    qint64 authAfter = -1;
    connect(&m_server, &TestServer::frameReceived, this, [&](qint64, const QString &type) {
        if (type == QLatin1String("AUTH") && authAfter < 0)
            authAfter = sinceConnect.elapsed();
    });
    QElapsedTimer sinceCall;
    sinceCall.start();
    connectAs(kAlice);
    // Checked with no event loop run in between, so the connecting state has to be reported from
    // within connect() itself.
    QVERIFY(m_chat.connecting);
    QVERIFY(waitReady());
    // The lambdas refer to locals of this function while their receiver, the test object, lives
    // on. Left connected, they would write to dead variables during the next test.
    disconnect(&m_server, nullptr, this, nullptr);

    // About 300 ms after the connect call (the socket may take a moment to open).
    QVERIFY2(sinceCall.elapsed() >= 290, qPrintable(QString::number(sinceCall.elapsed())));
    QVERIFY(authAfter >= 0);
    // init() cleared the log, so a size of 1 also rules out a repeated AUTH on the same
    // connection.
    const auto auths = m_server.framesOfType(QStringLiteral("AUTH"));
    QCOMPARE(auths.size(), 1);
    QCOMPARE(json::str(auths[0].frame, "data"), kAlice);
    QVERIFY(auths[0].frame["timestamp"].is_number_integer());
    QVERIFY(m_chat.connected);
    QVERIFY(!m_chat.connecting);
    QCOMPARE(WSClient::instance().reconnectAttempts(), 0);
}

void WsClientTest::framesWaitForReadyInOrder()
{
    WSClient &ws = WSClient::instance();
    connectAs(kAlice);
    // The event loop does not run between connectAs() and the count below, so the link cannot
    // become ready and all three frames must be pending.
    for (const char *c : {"一", "二", "三"})
        ws.send(textFrame(QString::fromUtf8(c)));
    QCOMPARE(ws.pendingCount(), 3);
    QVERIFY(waitReady());
    // Sent with the gate open: it has to arrive behind the three queued frames, not overtake them.
    ws.send(textFrame(QStringLiteral("四")));
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 4);
    QCOMPARE(contentsOf(m_server.framesOfType(QStringLiteral("PRIVATE"))),
             (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四")}));
    QCOMPARE(ws.pendingCount(), 0);
    // Every queued frame went out after the AUTH.
    QCOMPARE(json::str(m_server.frames().first().frame, "type"), QStringLiteral("AUTH"));
}

// Closes the gate on a live link and checks what waits behind it. Ordinary messages and the answer
// to a PING are queued, while heartbeats still go out.
void WsClientTest::needAuthReauthenticatesAndHeartbeatsAreNeverQueued()
{
    WsTimings t = quickAuth();
    t.heartbeatMs = 100;
    WSClient &ws = WSClient::instance();
    ws.setTimings(t);
    connectAs(kAlice);
    QVERIFY(waitReady());
    // Discards the AUTH of the first sign-in, so the one counted below is the reply to NEED_AUTH.
    m_server.clearLogs();

    // The server asks for AUTH again and then stays quiet: the gate closes.
    m_server.setSilent(true);
    m_server.pushFrame(7, makeErrorFrame(QStringLiteral("NEED_AUTH")));
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("AUTH")).size(), 1);
    QVERIFY(!ws.isReady());
    ws.send(textFrame(QStringLiteral("等待")));
    m_server.pushRaw(7, R"({"type":"PING"})");
    // Waiting for two heartbeats shows that they pass the closed gate, and it also gives the PING
    // time to be answered into the queue.
    QTRY_VERIFY(m_server.framesOfType(QStringLiteral("HEARTBEAT")).size() >= 2);
    QCOMPARE(ws.pendingCount(), 2); // the message and the PONG; heartbeats bypass the queue
    QVERIFY(m_server.framesOfType(QStringLiteral("PONG")).isEmpty());
    QVERIFY(m_server.framesOfType(QStringLiteral("PRIVATE")).isEmpty());

    // The silent server does not answer the AUTH itself, so the test pushes both replies by hand.
    // Once WS_READY is in, the two queued frames must leave and the queue must be empty.
    m_server.pushRaw(7, R"({"type":"AUTH_SUCCESS"})");
    m_server.pushRaw(7, R"({"type":"WS_READY"})");
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PONG")).size(), 1);
    QCOMPARE(ws.pendingCount(), 0);
}

void WsClientTest::backoffSchedule()
{
    // A port nobody listens on: every connect fails at once.
    QTcpServer probe;
    // Without a port argument the system picks a free one. Closing the probe afterwards leaves an
    // address where connections are refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("ws://127.0.0.1:%1/ws").arg(probe.serverPort());
    probe.close();

    const double factor = 0.04; // 0, 40, 80, 160, 320, 600, 600 ms
    WSClient &ws = WSClient::instance();
    ws.setTimings(WsTimings::standard().scaledBy(factor));
    QList<int> delays;
    // Time of each announcement. The gap between entries i - 1 and i must cover delays[i - 1]: for
    // a delay of 600 ms the check below asks for at least 600 * 90 / 100 - 5 = 535 ms.
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    connect(&ws, &WSClient::reconnectScheduled, this, [&](int, int delay) {
        delays.append(delay);
        at.append(clock.elapsed());
    });
    ws.resetForNewLogin();
    ws.connect(url, kAlice);
    // The eighth announcement comes after the first seven delays, 0 + 40 + 80 + 160 + 320 + 600 +
    // 600 = 1800 ms, plus the time the failing connects take.
    QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 8, 20000);
    disconnect(&ws, &WSClient::reconnectScheduled, this, nullptr);
    ws.close();

    // Turns the scaled delays back into whole seconds of the standard schedule: 160 / 0.04 / 1000
    // gives 4, and 600 gives 15. Rounding absorbs the inexact division.
    QList<int> nominal;
    // More than eight announcements may have arrived by the time the poll notices, so only the
    // first eight are compared.
    for (int d : delays.mid(0, 8))
        nominal.append(int(std::llround(d / factor / 1000.0)));
    QCOMPARE(nominal, (QList<int>{0, 1, 2, 4, 8, 15, 15, 15}));
    // Each reconnection waited its delay before failing again (coarse timers may fire up to
    // 5 % early, and the clock reads are a few ms apart from the timer's own start).
    for (int i = 1; i < 8; ++i)
        QVERIFY2(at[i] - at[i - 1] >= delays[i - 1] * 90 / 100 - 5,
                 qPrintable(QStringLiteral("gap %1: %2 ms < %3 ms").arg(i).arg(at[i] - at[i - 1]).arg(delays[i - 1])));
    // A high attempt number stays at the 15 s ceiling. The static function answers in unscaled
    // milliseconds, even though the instance is running on scaled timings.
    QCOMPARE(WSClient::reconnectDelayMs(40), 15000);
}

void WsClientTest::dropReconnectsAtOnce()
{
    WSClient &ws = WSClient::instance();
    connectAs(kAlice);
    QVERIFY(waitReady());
    // Created once the link is ready, so it holds only what the drop causes.
    QSignalSpy scheduled(&ws, &WSClient::reconnectScheduled);
    m_server.dropSockets(7);
    QTRY_COMPARE(scheduled.size(), 1);
    // The second signal argument is the delay in milliseconds.
    QCOMPARE(scheduled[0][1].toInt(), 0); // attempts were reset by WS_READY
    QVERIFY(waitReady());
    QTRY_COMPARE(m_server.socketCount(7), 1);
    QCOMPARE(ws.reconnectAttempts(), 0);
}

void WsClientTest::silenceDeclaresLinkDead()
{
    WsTimings t = quickAuth();
    t.heartbeatMs = 100;
    // Garbage arrives every 100 ms for about 1200 ms, well past this limit. If unreadable frames
    // did not count as signs of life, the link would be declared dead inside that loop.
    t.deadLinkMs = 700;
    WSClient &ws = WSClient::instance();
    ws.setTimings(t);
    connectAs(kAlice);
    QVERIFY(waitReady());
    QSignalSpy scheduled(&ws, &WSClient::reconnectScheduled);

    // Frames of any kind, even broken ones, keep the link alive.
    m_server.setSilent(true);
    for (int i = 0; i < 12; ++i) {
        m_server.pushRaw(7, "garbage");
        QTest::qWait(100);
    }
    QCOMPARE(scheduled.size(), 0);
    QVERIFY(ws.isReady());

    // Then nothing at all: the link is declared dead at a heartbeat tick and reconnects.
    // The server speaks again as soon as the reconnection is planned: a poll later, the
    // new link's AUTH could reach it while still silent and wait out the connect time-out.
    const auto speak = connect(&ws, &WSClient::reconnectScheduled, &m_server, [this] { m_server.setSilent(false); });
    QTRY_VERIFY_WITH_TIMEOUT(scheduled.size() >= 1, 5000);
    // The lambda has done its work; later reconnections must not switch the server's silence off
    // in another test.
    disconnect(speak);
    QVERIFY(!m_server.silent());
    QVERIFY(waitReady(15000));
}

// The KICKED rows walk down the order in which the toast text is chosen: toast, then title, then
// reason, then a built-in sentence. The code itself may stand under "error", under "message" or be
// the whole data text. Token and authentication errors sign out without a toast, even when a
// reason is given; other errors do neither.
void WsClientTest::errorFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("toast"); // empty: none
    QTest::addColumn<bool>("signsOut");
    QTest::newRow("kicked toast") << QByteArray(R"({"type":"ERROR","data":{"error":"KICKED","reason":"r","title":"t","toast":"在其他设备登录"}})")
                                  << QStringLiteral("在其他设备登录") << true;
    QTest::newRow("kicked title") << QByteArray(R"({"type":"ERROR","data":{"error":"KICKED","reason":"r","title":"账号异常"}})")
                                  << QStringLiteral("账号异常") << true;
    QTest::newRow("kicked reason") << QByteArray(R"({"type":"ERROR","data":{"message":"KICKED","reason":"被挤下线"}})")
                                   << QStringLiteral("被挤下线") << true;
    QTest::newRow("kicked plain text") << QByteArray(R"({"type":"ERROR","data":"KICKED"})")
                                       << QStringLiteral("你已被迫下线") << true;
    QTest::newRow("token expired") << QByteArray(R"({"type":"ERROR","data":{"error":"TOKEN_EXPIRED"}})") << QString() << true;
    QTest::newRow("token invalid") << QByteArray(R"({"type":"ERROR","data":{"error":"TOKEN_INVALID","reason":"x"}})") << QString() << true;
    QTest::newRow("auth failed text") << QByteArray(R"({"type":"ERROR","data":"认证失败: 无效令牌"})") << QString() << true;
    QTest::newRow("other error") << QByteArray(R"({"type":"ERROR","data":{"error":"RATE_LIMIT"}})") << QString() << false;
    QTest::newRow("no data") << QByteArray(R"({"type":"ERROR"})") << QString() << false;
}

void WsClientTest::errorFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, toast);
    QFETCH(bool, signsOut);

    // Signs in through AuthService rather than connectAs(), because the test also checks the
    // stored login and the open database. waitFor() runs an event loop until the task is done.
    QVERIFY(QCoro::waitFor(AuthService::instance().loginByQr(kAlice, Json{{"userId", 7}, {"username", "alice"}})));
    QVERIFY(waitReady());
    QVERIFY(DBHelper::instance().isOpen());
    // Must stay empty in every row: a sign-out may not be followed by a reconnection, and a
    // harmless error may not drop the link.
    QSignalSpy scheduled(&WSClient::instance(), &WSClient::reconnectScheduled);
    m_server.pushRaw(7, frame);
    if (signsOut) {
        QTRY_COMPARE(m_ui.signInPages, 1);
        QVERIFY(!AuthStore::instance().isLogin());
        QVERIFY(!DBHelper::instance().isOpen());
        QVERIFY(WSClient::instance().isStopped());
        // Polled, since the server learns of the closed socket only when the event loop runs.
        QTRY_COMPARE(m_server.socketCount(7), 0);
    } else {
        // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
        // reaction time to show up.
        QTest::qWait(200);
        QCOMPARE(m_ui.signInPages, 0);
        QVERIFY(WSClient::instance().isReady());
        QVERIFY(AuthStore::instance().isLogin());
    }
    QCOMPARE(m_ui.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
    QCOMPARE(scheduled.size(), 0);
    // Runs for every row, so the rows that keep the session do not leave alice signed in for the
    // next one.
    QCoro::waitFor(AuthService::instance().logout());
}

void WsClientTest::kickedTwiceSignsOutOnce()
{
    QVERIFY(QCoro::waitFor(AuthService::instance().loginByQr(kAlice, Json{{"userId", 7}, {"username", "alice"}})));
    QVERIFY(waitReady());
    // Created after the sign-in, so the single change expected below is the clearing of the login.
    QSignalSpy cleared(&AuthStore::instance(), &AuthStore::changed);
    const QByteArray kicked = json::dump(makeErrorFrame(QStringLiteral("KICKED"), {}, QStringLiteral("你的账号在别处登录")));
    m_server.pushRaw(7, kicked);
    // Pushed right behind the first, so it can arrive while the sign-out is still under way. It
    // must not bring a second toast, sign-in page or change of the login.
    m_server.pushRaw(7, kicked);
    QTRY_COMPARE(m_ui.signInPages, 1);
    // The first page may appear before the second frame has been handled; this pause lets a late
    // duplicate become visible.
    QTest::qWait(300);
    QCOMPARE(m_ui.signInPages, 1);
    QCOMPARE(m_ui.toasts, QStringList{QStringLiteral("你的账号在别处登录")});
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(m_server.socketCount(7), 0);
}

void WsClientTest::closeDropsQueueAcrossSignIn()
{
    WSClient &ws = WSClient::instance();
    m_server.setSilent(true); // alice's link never becomes ready
    connectAs(kAlice);
    ws.send(textFrame(QStringLiteral("alice 的旧消息")));
    // Once the AUTH has arrived, the socket is known to be open, so close() acts on a live link
    // that still holds a queued message.
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("AUTH")).size(), 1);
    ws.close();
    QCOMPARE(ws.pendingCount(), 0);
    m_server.setSilent(false);

    connectAs(kBob);
    ws.send(textFrame(QStringLiteral("bob 的新消息"), 7));
    QVERIFY(waitReady());
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).size(), 1);
    // Alice's old message could arrive after bob's, so one received frame is not yet proof that
    // the queue was dropped.
    QTest::qWait(200);
    QCOMPARE(contentsOf(m_server.framesOfType(QStringLiteral("PRIVATE"))), QStringList{QStringLiteral("bob 的新消息")});
    // This uid is the user the server tied to the socket, not the fromUid in the frame, which
    // textFrame() always sets to 7.
    QCOMPARE(m_server.framesOfType(QStringLiteral("PRIVATE")).first().uid, 42);
}

// The link closed (a sign-out) right after a message of megabytes and a hang-up written
// behind it, on a slow network (the server reads nothing for a moment): more than the system
// takes at once, so the close waits for the rest to go out, and both reach the server whole.
void WsClientTest::closeSendsWhatWasWritten()
{
    WSClient &ws = WSClient::instance();
    connectAs(kAlice);
    QVERIFY(waitReady());
    const QString longText(2'000'000, u'长'); // 6 MB in UTF-8
    ws.send(textFrame(longText));
    ws.send(Json{{"type", "CALL_HANGUP"}, {"data", {{"callId", "c_1_7"}, {"channelId", "p_7_42"}}}});
    ws.close();
    QThread::msleep(100); // the server, on this thread, reads nothing meanwhile
    // The hang-up was written last, so its arrival means that the long message has come through
    // before it.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("CALL_HANGUP")).size(), 1, 10000);
    QCOMPARE(contentsOf(m_server.framesOfType(QStringLiteral("PRIVATE"))), QStringList{longText});
}

void WsClientTest::dispatchTable()
{
    WSClient &ws = WSClient::instance();
    connectAs(kAlice);
    QVERIFY(waitReady());
    // Frames that must reach a handler are mixed with ones that must not. Of the four READ frames
    // only the first makes a batch: the others have no ids, a conversation id given as text, or no
    // readerId. The lower-case "private" is no match for PRIVATE.
    const QList<QByteArray> frames{
        R"({"type":"PRIVATE","data":{"data":{"convId":700000042,"msgId":"9","fromUid":42}}})",
        R"({"type":"PRIVATE","data":{"convId":700000042,"msgId":"10","fromUid":42}})",
        R"({"type":"GROUP","data":{"convId":3001,"msgId":"11"}})",
        R"({"type":"READ","data":{"convId":700000042,"readerId":42,"msgIds":["1",2]}})",
        R"({"type":"READ","data":{"convId":700000042,"readerId":42,"msgIds":[]}})",
        R"({"type":"READ","data":{"convId":"700000042","readerId":42,"msgIds":["3"]}})",
        R"({"type":"READ","data":{"convId":700000042,"msgIds":["4"]}})",
        R"({"type":"SYSTEM","data":{"event":"MEMBER_RECALL","convId":3001}})",
        R"({"type":"SYSTEM_GLOBAL","data":{"title":"公告"}})",
        R"({"type":"private","data":{"convId":1}})",
        R"({"type":"USER_OFFLINE","data":{"userId":42}})",
        R"({"type":"GROUP_EVENT","data":{"event":"X"}})",
        R"({"type":"CALL_INVITE","data":{"callId":"c"}})",
        // Frames are handled in order: once this last one is in, every frame above has been read.
        R"({"type":"SYSTEM_GLOBAL","data":{"title":"最后"}})",
    };
    for (const QByteArray &f : frames)
        m_server.pushRaw(7, f);
    // Waits for the last frame only. The counts that follow need no polling, and they also catch a
    // frame delivered where it should not have been.
    QTRY_COMPARE(m_chat.globals.size(), 2);
    QCOMPARE(m_chat.privates.size(), 2);
    QCOMPARE(json::str(m_chat.privates[0], "msgId"), QStringLiteral("9")); // nested "data" taken
    QCOMPARE(json::str(m_chat.privates[1], "msgId"), QStringLiteral("10"));
    QCOMPARE(m_chat.groups.size(), 1);
    QCOMPARE(m_chat.reads.size(), 1);
    QCOMPARE(m_chat.reads[0].first, 700000042);
    // The second id was sent as the number 2 and arrives as text.
    QCOMPARE(m_chat.reads[0].second, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(m_chat.systems.size(), 1);

    // MOMENTS_NOTIFY: a number or a numeric text sets the counter, anything else 0.
    const QList<QPair<QByteArray, int>> moments{{R"({"type":"MOMENTS_NOTIFY","data":{"unread":5}})", 5},
                                                {R"({"type":"MOMENTS_NOTIFY","data":{"unread":"12"}})", 12},
                                                {R"({"type":"MOMENTS_NOTIFY","data":{"unread":"abc"}})", 0},
                                                {R"({"type":"MOMENTS_NOTIFY","data":{"unread":3}})", 3},
                                                {R"({"type":"MOMENTS_NOTIFY","data":{}})", 0},
                                                {R"({"type":"MOMENTS_NOTIFY","data":{"unread":4}})", 4},
                                                {R"({"type":"MOMENTS_NOTIFY","data":"7"})", 0}};
    // Each expected value differs from the one before it (5, 12, 0, 3, 0, 4, 0), so a frame that
    // was ignored instead of setting the counter to 0 would be noticed.
    for (const auto &[frame, expected] : moments) {
        m_server.pushRaw(7, frame);
        QTRY_COMPARE(ws.momentsUnread(), expected);
    }
}

void WsClientTest::malformedFramesKeepLink()
{
    WSClient &ws = WSClient::instance();
    connectAs(kAlice);
    QVERIFY(waitReady());
    QSignalSpy scheduled(&ws, &WSClient::reconnectScheduled);
    QByteArray garbage(1024 * 1024, '\0');
    // Fills the buffer with printable characters from '!' (33) to 'z' (122), for example i = 1
    // gives 7919 % 90 = 89 and so 'z'. The product passes 8 billion near the end, which is why i
    // is widened to 64 bits first.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char('!' + (qint64(i) * 7919) % 90);
    // Covers text that is no JSON, JSON that is no object, wrong types for type, data and error, a
    // truncated WS_READY and two frames of about a megabyte. The last one is well-formed and tests
    // size alone.
    const QList<QByteArray> bad{
        "not json", "[1,2,3]", "42", R"({"type":5,"data":{}})", R"({"data":{"convId":1}})",
        R"({"type":"PRIVATE","data":"a text"})", R"({"type":"READ","data":[1]})",
        R"({"type":"ERROR","data":{"error":["KICKED"]}})", R"({"type":"WS_READY")", garbage,
        "{\"type\":\"PRIVATE\",\"data\":{\"convId\":1,\"payload\":\"" + QByteArray(1024 * 1024, 'x') + "\"}}",
    };
    for (const QByteArray &f : bad)
        m_server.pushRaw(7, f);
    m_server.clearLogs();
    // Frames are handled in order, so the PONG proves that the client got through all the bad ones
    // and can still send.
    m_server.pushRaw(7, R"({"type":"PING"})");
    QTRY_COMPARE(m_server.framesOfType(QStringLiteral("PONG")).size(), 1);
    QVERIFY(ws.isReady());
    QCOMPARE(scheduled.size(), 0);
    QCOMPARE(m_server.socketCount(7), 1);
    // The error code wrapped in an array must not be taken for KICKED.
    QCOMPARE(m_ui.signInPages, 0);
}

void WsClientTest::serverRoutesMessages()
{
    // Bob on a plain socket, alice through the client.
    QWebSocket bob;
    QList<Json> bobGot;
    connect(&bob, &QWebSocket::textMessageReceived, this, [&bobGot](const QString &t) {
        if (auto j = json::parse(t))
            bobGot.append(*j);
    });
    bob.open(QUrl(m_server.wsUrl()));
    QTRY_COMPARE(bob.state(), QAbstractSocket::ConnectedState);
    bob.sendTextMessage(json::dumpString(Json{{"type", "AUTH"}, {"data", json::toStd(kBob)}}));
    // The count for uid 42 rises only after the server has accepted bob's AUTH, so messages to him
    // can be routed from here on.
    QTRY_COMPARE(m_server.socketCount(42), 1);
    connectAs(kAlice);
    QVERIFY(waitReady());

    // The sender is who authenticated, whatever the frame says; alice gets the echo.
    Json msg = textFrame(QStringLiteral("你好 bob"));
    // A false sender. The copy alice receives must carry 7 again, the user her link authenticated
    // as.
    msg["data"]["fromUid"] = 99;
    WSClient::instance().send(msg);
    QTRY_COMPARE(m_chat.privates.size(), 1);
    QTRY_VERIFY(std::any_of(bobGot.begin(), bobGot.end(), [](const Json &f) { return json::str(f, "type") == "PRIVATE"; }));
    QCOMPARE(json::int64(m_chat.privates[0], "fromUid"), 7);
    QCOMPARE(json::int64(m_chat.privates[0], "convId"), 700000042);

    // Bob reads it; alice recalls it.
    bob.sendTextMessage(json::dumpString(Json{{"type", "READ"}, {"data", Json{{"convId", 700000042}, {"msgIds", {"1"}}}}}));
    // Bob's frame names no reader, and the client drops a READ without a readerId (see
    // dispatchTable), so this batch also shows that the server fills it in.
    QTRY_COMPARE(m_chat.reads.size(), 1);
    QCOMPARE(m_chat.reads[0].second, QStringList{QStringLiteral("1")});
    // "1" is the msgId that textFrame() gave the message above. The recall comes back to its
    // sender as a SYSTEM event, with the actor added by the server.
    WSClient::instance().send(Json{{"type", "RECALL_PRIVATE"}, {"data", Json{{"convId", 700000042}, {"msgId", "1"}}}});
    QTRY_COMPARE(m_chat.systems.size(), 1);
    QCOMPARE(json::str(m_chat.systems[0], "event"), QStringLiteral("MEMBER_RECALL"));
    QCOMPARE(json::int64(m_chat.systems[0], "actorUid"), 7);

    // A group message reaches every member, the sender included.
    WSClient::instance().send(Json{{"type", "GROUP"}, {"data", Json{{"convId", 3001}, {"toUid", 0}, {"msgId", "2"},
                                                                    {"msgType", "text"}, {"payload", Json{{"content", "大家好"}}}}}});
    QTRY_COMPARE(m_chat.groups.size(), 1);
    QTRY_VERIFY(std::any_of(bobGot.begin(), bobGot.end(), [](const Json &f) { return json::str(f, "type") == "GROUP"; }));

    // Demo mode: the scripted friend answers.
    m_server.setDemo(true);
    // Names the user who answers in demo mode, here bob's uid.
    m_server.state()["botUserId"] = 42;
    WSClient::instance().send(textFrame(QStringLiteral("你好")));
    // Three in all: the echo of the first message, the echo of this one, and the scripted answer,
    // which is therefore at index 2.
    QTRY_COMPARE_WITH_TIMEOUT(m_chat.privates.size(), 3, 5000);
    // Switched off before the remaining checks, because a failing check returns from the function
    // at once.
    m_server.setDemo(false);
    QCOMPARE(json::int64(m_chat.privates[2], "fromUid"), 42);
    QVERIFY(!json::str(m_chat.privates[2]["payload"], "content").isEmpty());
    bob.close();
}

JIXUN_TEST_MAIN(WsClientTest)
#include "ws_client_test.moc"
