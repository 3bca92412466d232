// Forwarding against the local test server: target-major order, the marker, group peers,
// and media whose upload has not finished.
#include "chat_store_fixture.h"
#include "large_ui_writes.h"

#include "turn_probe.h"

#include "core/forward/forward_service.h"

#include <QScopeGuard>
#include <QSqlQuery>

using namespace chattest;

namespace {
// Builds a message from kBob to kMe in kBobConv, so the tests can compare a forward's marker with
// kBob, kBobConv and the id given here.
MessageModel source(const QString &id, const QString &type, const QString &payload)
{
    return MessageModel(id, kBobConv, kBob, kMe, type, payload, 1000, QStringLiteral("received"));
}

// Both parameters are taken by value: the coroutine frame then owns copies, and the temporaries a
// caller passes may die while the forward is suspended. Only NotUploaded counts as a refusal;
// another exception is not caught here, so it cannot pass for one.
QCoro::Task<bool> refused(MessageModel m, ForwardTarget t)
{
    try {
        auto task = ForwardService::forwardOne(m, t);
        co_await std::move(task);
    } catch (const ForwardService::NotUploaded &) {
        co_return true;
    }
    co_return false;
}

// The error a forward ended with, "" when it went.
QCoro::Task<QString> outcome(QList<MessageModel> messages, QList<ForwardTarget> targets)
{
    try {
        auto task = ForwardService::forwardManyToManyTargets(messages, targets);
        // Handlers are tried in order, so this one stands ahead of the general one; that keeps the
        // fixed text longTexts() compares with, whatever what() says.
        co_await std::move(task);
    } catch (const ForwardService::TooLong &) {
        co_return QStringLiteral("too long");
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// Counts rows in the table itself, apart from what the store reports. A query that yields no row
// gives -1, which differs from the 0 of an empty conversation.
qint64 storedRows(qint64 convId)
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT count(*) FROM im_message_local WHERE conv_id = ?"),
                                               {convId});
    return q.next() ? q.value(0).toLongLong() : -1;
}
} // namespace

class ForwardServiceTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() once and init() before every test function and every data row,
    // so each row begins after its own reset().
    void initTestCase() { start(); }
    void init() { reset(); }

    void threeMessagesToTwoTargets();
    void unfinishedUploadsAreRefused_data();
    void unfinishedUploadsAreRefused();
    void longTexts_data();
    void longTexts();
};

void ForwardServiceTest::threeMessagesToTwoTargets()
{
    // One source per case: a text that already carries a marker between other keys, an image whose
    // upload is finished, and a payload that does not parse.
    const QList<MessageModel> messages{
        source("t1", "text", R"({"content":"你好","atList":[],"forward":{"fromUid":1,"fromMsgId":"old","fromConvId":2,"at":3},"x":1})"),
        source("i1", "image", R"({"content":"https://oss/a.png","name":"a.png","uploading":false,"progress":1.0,"width":3})"),
        source("n1", "text", "not json"),
    };
    const QList<ForwardTarget> targets{{kCarolConv, kCarol, false}, {kGroup, kGroup, true}};
    wait(ForwardService::forwardManyToManyTargets(messages, targets));

    QTRY_COMPARE(m_server.framesOfType("PRIVATE").size() + m_server.framesOfType("GROUP").size(), 6);
    QList<Json> frames;
    // Walks all frames in one pass, because the order across PRIVATE and GROUP is under test and
    // two lists split by type would lose it.
    for (const auto &f : m_server.frames())
        if (json::str(f.frame, "type") == "PRIVATE" || json::str(f.frame, "type") == "GROUP")
            frames << f.frame["data"];
    const QStringList sources{"t1", "i1", "n1", "t1", "i1", "n1"};
    for (int i = 0; i < 6; ++i) {
        const Json &d = frames[i];
        // Target-major order puts all three sources for kCarol at 0 to 2 and those for kGroup at 3
        // to 5; i = 4 is therefore "i1" to the group.
        const bool group = i >= 3;
        QCOMPARE(d["convId"].get<qint64>(), group ? kGroup : kCarolConv);
        // A group forward carries 0 as toUid although its ForwardTarget was given kGroup, and the
        // stored copy must agree.
        QCOMPARE(d["toUid"].get<qint64>(), group ? 0 : kCarol);
        QVERIFY(d["payload"].is_string());
        QVERIFY(d["replyTo"].is_null());
        QCOMPARE(stored(json::str(d, "msgId"))->toUid, group ? 0 : kCarol);
        const QString text = json::str(d, "payload");
        // A payload that is not JSON has nowhere to hold a marker, so it travels unchanged.
        if (sources[i] == "n1") {
            QCOMPARE(text, QStringLiteral("not json"));
            continue;
        }
        const Json p = *json::parse(text);
        const Json &marker = p["forward"];
        // The marker names the message being forwarded, not an earlier origin: for "t1" the old
        // values "old", 1 and 2 must be replaced.
        QCOMPARE(json::str(marker, "fromMsgId"), sources[i]);
        QCOMPARE(marker["fromUid"].get<qint64>(), kBob);
        QCOMPARE(marker["fromConvId"].get<qint64>(), kBobConv);
        // Neither the old marker's 3 nor the 1000 given to source() would pass.
        QVERIFY(marker["at"].get<qint64>() > 1000);
        if (sources[i] == "t1") {
            // Counting from zero, content is 0, atList 1 and forward 2; a marker removed and
            // appended again would follow "x" and leave "x" at 2.
            QCOMPARE(std::next(p.begin(), 2).key(), std::string("forward")); // keeps its place
        } else {
            QCOMPARE(json::str(p, "content"), QStringLiteral("https://oss/a.png"));
            // With no earlier marker the new one goes last, after width.
            QCOMPARE((--p.end()).key(), std::string("forward"));
            QVERIFY(!p.contains("uploading") && !p.contains("progress"));
        }
    }
    QCOMPARE(m_server.requests().size(), 0); // nothing uploaded again
}

void ForwardServiceTest::unfinishedUploadsAreRefused_data()
{
    QTest::addColumn<QString>("payload");
    // The two rows differ in the uploading flag: the failed one has it false, as the accepted
    // image "i1" does, so that flag alone cannot decide.
    QTest::newRow("uploading") << R"({"content":"/home/me/secret.png","uploading":true,"progress":0.4})";
    QTest::newRow("failed") << R"({"content":"/home/me/secret.png","uploading":false,"progress":0.0,"failed":true})";
}

void ForwardServiceTest::unfinishedUploadsAreRefused()
{
    QFETCH(QString, payload);
    QVERIFY(QCoro::waitFor(refused(source("u1", "image", payload), {kCarolConv, kCarol, false})));
    // An absence cannot be polled for, so the event loop runs a little to let a wrongly sent frame
    // arrive before the count.
    QTest::qWait(50);
    QCOMPARE(m_server.framesOfType("PRIVATE").size(), 0);
}

void ForwardServiceTest::longTexts_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("targets");
    QTest::addColumn<bool>("fits");
    // About 7 MB as UTF-8: goes whole, to each target.
    QTest::newRow("7 MB, two targets") << QStringLiteral("汉").repeated(2'400'000) << 2 << true;
    // Past what the link carries (a received text cannot be, a restored one can).
    QTest::newRow("8 MiB, one target") << QStringLiteral("a").repeated(int(WSClient::kMaxOwnFrameBytes)) << 1 << false;
    // Each character takes 3 bytes in UTF-8, so 5,600,000 of them make 16,800,000 bytes, just over
    // 16 MiB.
    QTest::newRow("16 MiB, two targets") << QStringLiteral("汉").repeated(5'600'000) << 2 << false;
}

// A forwarded text of megabytes is read, marked and encoded off the UI thread; one past
// what the link carries is neither stored nor sent, to any target, and the user is told.
void ForwardServiceTest::longTexts()
{
    QFETCH(QString, content);
    QFETCH(int, targets);
    QFETCH(bool, fits);
    const MessageModel long1 = source("long1", "text", json::dumpString(text(content)));
    const QList<ForwardTarget> all{{kCarolConv, kCarol, false}, {kGroup, kGroup, true}};
    // The test server answers on this thread: it is away while the probe measures.
    WSClient &ws = WSClient::instance();
    // A failed check returns from the function at once; the guard still lifts the silence then, so
    // later rows find a server that answers.
    const auto speak = qScopeGuard([this] { m_server.setSilent(false); });
    m_server.setSilent(true);
    m_server.dropSockets(kMe);
    QTRY_VERIFY(!ws.isReady());
    QString error;
    // Declared outside the probe's block because its rows are read at the very end, after the link
    // is back.
    const testsupport::LargeUiWrites largeRows;
    {
        testsupport::TurnProbe probe;
        // mid(0, 1) leaves only kCarol, mid(0, 2) keeps both targets.
        error = wait(outcome({long1}, all.mid(0, targets)));
        QTest::qWait(1); // the probe's turn after the last one of the forward
        JIXUN_VERIFY_TURNS(probe, 50);
    }
    // The silence has to end before the reconnect, or the link could not become ready. Anything
    // the forward left waiting can go out from here on, which gives the zero frame count below its
    // meaning.
    m_server.setSilent(false);
    ws.reconnect();
    QTRY_VERIFY_WITH_TIMEOUT(ws.isReady(), 10000);
    settleLink();
    if (!fits) {
        QCOMPARE(error, QStringLiteral("too long"));
        // Exactly one toast is expected, also in the row with two targets.
        QCOMPARE(m_ui.toasts, QStringList{QStringLiteral("消息过长，无法转发")});
        QCOMPARE(m_server.framesOfType("PRIVATE").size() + m_server.framesOfType("GROUP").size(), 0);
        QCOMPARE(storedRows(kCarolConv) + storedRows(kGroup), 0);
        QVERIFY(store.getMessages(kCarolConv).isEmpty() && store.getMessages(kGroup).isEmpty());
        return;
    }
    QCOMPARE(error, QString());
    QVERIFY(m_ui.toasts.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType("PRIVATE").size() + m_server.framesOfType("GROUP").size(), 2, 20000);
    // Goes through both targets whatever the row says, as does the count of 2 above; a new fitting
    // row must therefore use two targets.
    for (const ForwardTarget &t : all) {
        const QByteArray raw = lastFrameRaw(m_server, t.isGroup ? QStringLiteral("GROUP") : QStringLiteral("PRIVATE"));
        // The limit applies to the whole encoded frame, envelope and escaping included, so the raw
        // bytes are measured and not the content.
        QVERIFY(raw.size() <= WSClient::kMaxOwnFrameBytes);
        const Json data = json::parse(raw)->at("data");
        QCOMPARE(data["convId"].get<qint64>(), t.convId);
        QVERIFY(data["replyTo"].is_null());
        const Json p = *json::parse(json::str(data, "payload"));
        QVERIFY(json::str(p, "content") == content);
        QCOMPARE(json::str(p["forward"], "fromMsgId"), QStringLiteral("long1"));
        const auto copy = stored(json::str(data, "msgId"));
        QVERIFY(copy && copy->convId == t.convId && copy->msgType == QStringLiteral("text"));
        // The stored copy must equal the sent payload character for character, the marker's time
        // included.
        QVERIFY(copy->payload == json::str(data, "payload"));
        QCOMPARE(storedRows(t.convId), 1);
    }
    // Stored off the UI thread: its connection wrote no row of them.
    QCOMPARE(largeRows.rows(), QStringList());
}

JIXUN_TEST_MAIN(ForwardServiceTest)
#include "forward_service_test.moc"
