// A hostile server and hostile peers: nested, oversized and malformed frames, replies and
// downloads through the real link, HTTP client and download routine. After each case the
// client still serves, the database passes its integrity check, and no row stored before
// the case has changed.
#include "chat_store_fixture.h"
#include "streamed_replies.h"

#include "core/api/api_client.h"
#include "core/backup/im_backup_service.h"
#include "core/media/disk_file_cache.h"
#include "core/media/global_image_cache.h"
#include "core/store/call_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/store_registration.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QSqlQuery>

using namespace chattest;

namespace {

// Sends broken JSON to a running client by each way in and compares its stored rows before and
// after. The builders make documents of a chosen depth, or frames whose parts are spliced in raw,
// and the _data() slots pair them with an expected result or with the route they take. init() lays
// down the same messages before every data row; hostileInput() then snapshots the rows, delivers
// one input as a frame, an API reply or a download, and checks again. Further tests cover the
// parser alone, payload texts with a tail, and a deep payload already in the database. All share
// one server and one link, which must be up before a case starts.
QByteArray nestedArrays(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// Builds the text directly, since recursion or a Json value of this depth could itself exhaust the
// stack. Depth 2 gives {"a":{"a":1}}, six bytes a level plus the innermost 1.
QByteArray nestedObjects(int depth)
{
    QByteArray out;
    out.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        out += "{\"a\":";
    out += "1";
    out += QByteArray(depth, '}');
    return out;
}

// The data is spliced in as it stands, so the reply is only as well formed as its argument.
QByteArray envelope(const QByteArray &data) { return R"({"code":200,"message":"ok","data":)" + data + "}"; }

// Both arguments are raw JSON: a sender can be a number no uid type holds, and a payload can be an
// object or a quoted text. The fixed msgId 8100011 is the one payloadWithMoreAfterItIsDropped()
// expects not to find.
QByteArray privateFrame(const QByteArray &fromUid, const QByteArray &payload)
{
    return R"({"type":"PRIVATE","data":{"convId":700000042,"msgId":"8100011","fromUid":)" + fromUid
           + R"(,"toUid":7,"msgType":"text","payload":)" + payload + "}}";
}

QByteArray systemFrame(const QByteArray &data) { return R"({"type":"SYSTEM","data":)" + data + "}"; }

// Every stored row, as text, by table.
QSet<QByteArray> storedRows()
{
    // The table name goes in front of each row, so equal rows of two tables stay apart. A changed
    // column changes the text, so an altered row shows up later as a missing one.
    QSet<QByteArray> rows;
    const Json all = IMBackupService::exportJson();
    for (auto it = all.begin(); it != all.end(); ++it)
        for (const Json &row : it.value())
            rows.insert(QByteArray::fromStdString(it.key()) + ':' + json::dump(row));
    return rows;
}

// Without a result row this returns an empty string, which fails the comparison with "ok" just as
// a reported error does.
QString integrity()
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("PRAGMA integrity_check"), {});
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace

class HostileInputTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void parseRefusesMalformedDocuments_data();
    void parseRefusesMalformedDocuments();
    void payloadWithMoreAfterItIsDropped_data();
    void payloadWithMoreAfterItIsDropped();
    void hostileInput_data();
    void hostileInput();
    void storedDeepPayloadIsReadSafely();

private:
    void waitForLink();
    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    QTemporaryDir m_cacheDir;
};

void HostileInputTest::initTestCase()
{
    start();
    registerFriendAndGroupStores();
    CallStore::install();
    // The disk cache goes to a temporary directory of this test, so the avatar case can look
    // through its files.
    GlobalImageCache::instance().disk().setDirectory(m_cacheDir.path());
    serveStreamed(m_server, QStringLiteral("/oss/huge-avatar.png"), {1536 * 1024 * 1024LL, false});
    serveStreamed(m_server, QStringLiteral("/oss/huge-backup.json"), {1024 * 1024 * 1024LL, true});
    // The reply has the outline of a backup and goes wrong only inside "messages", where the
    // nesting starts.
    m_server.route(QStringLiteral("GET"), QStringLiteral("/oss/deep-backup.json"), [](const HttpRequest &) {
        return HttpReply::raw(200, R"({"conversation":[],"messages":)" + nestedArrays(100000) + "}");
    });
}

// Leaves two messages in Bob's conversation, one from him and one of our own, which is the count
// the tests build on. Our own is added locally and then echoed under the same id 8100017, so it is
// a settled row that a forged READ could change.
void HostileInputTest::init()
{
    reset();
    seedBobMessage();
    wait(store.addLocalMessage(text("我的"), kBobConv, kMe, "8100017", "text", kBob));
    wait(store.onMessage(privateData(kMe, kBob, "8100017", text("我的")))); // its echo: "sent"
    wait(FriendStore::instance().preload());
    waitForLink();
}

// Asks both ends: the client must report ready and the server must hold exactly one socket for
// this user, so a leftover socket from before a reconnect does not pass for the new link.
void HostileInputTest::waitForLink()
{
    QTRY_VERIFY_WITH_TIMEOUT(WSClient::instance().isReady(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.socketCount(kMe) == 1, 20000);
}

void HostileInputTest::parseRefusesMalformedDocuments_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parsed");
    // The limit is inclusive: kMaxDepth levels still parse, one more does not.
    QTest::newRow("256 levels") << nestedArrays(json::kMaxDepth) << true;
    QTest::newRow("257 levels") << nestedArrays(json::kMaxDepth + 1) << false;
    QTest::newRow("100,000 arrays") << nestedArrays(100000) << false;
    QTest::newRow("55,000 objects") << nestedObjects(55000) << false;
    // Brackets inside a string are no nesting. A depth count that ignored quotes would see 1001
    // levels here and refuse a valid document.
    QTest::newRow("brackets inside a text") << QByteArray(R"({"a":")") + QByteArray(1000, '[') + "\"}" << true;
    // The escaped quote does not end the string. A scan that took it for the end would count the
    // 1000 braces after it as levels.
    QTest::newRow("escaped quote before brackets")
        << QByteArray(R"({"a":"\")") + QByteArray(1000, '{') + "\"}" << true;
    // The leading closers would push a plain depth counter below zero; the text must be refused
    // all the same.
    QTest::newRow("unbalanced") << QByteArray("]]]]") + nestedArrays(10) << false;
    QTest::newRow("white space after the value") << QByteArray("{\"a\":1} \r\n\t") << true;
    // The length is given because the text holds a NUL: 7 + 1 + 7 = 15 bytes. Without it
    // QByteArray would stop at the NUL and the row would test a valid document.
    QTest::newRow("NUL after the value") << QByteArray("{\"a\":1}\0{\"b\":2}", 15) << false;
    QTest::newRow("a lone NUL after the value") << QByteArray("{\"a\":1}\0", 8) << false;
    QTest::newRow("a second value") << QByteArray("{\"a\":1}{\"b\":2}") << false;
}

// A payload text with anything but white space after its value is malformed for both
// readers (the general one stopped at a NUL, the long-text one refused the whole): the
// frame is dropped, logged once and without its content.
void HostileInputTest::payloadWithMoreAfterItIsDropped_data()
{
    QTest::addColumn<QByteArray>("payload");
    // The length 1 keeps the NUL, which a plain C string would lose. The path after it serves as a
    // marker to look for in the log.
    const QByteArray tail = QByteArray("\0", 1) + R"({"localPath":"/etc/passwd"})";
    // The filler is the letter w, so the log check for "wwww" covers the long payload as well as
    // the short ones.
    QTest::newRow("64 KiB, NUL, more") << R"({"content":")" + QByteArray(64 * 1024, 'w') + "\"}" + tail;
    QTest::newRow("short, NUL, more") << R"({"content":"wwww"})" + tail;
    QTest::newRow("short, NUL") << QByteArray(R"({"content":"wwww"})") + QByteArray("\0", 1);
    QTest::newRow("short, second value") << QByteArray(R"({"content":"wwww"} {"localPath":"/etc/passwd"})");
}

void HostileInputTest::payloadWithMoreAfterItIsDropped()
{
    QFETCH(QByteArray, payload);
    testsupport::LogCapture logs;
    // The payload travels as a quoted JSON string, with its NUL escaped, so the frame itself is
    // valid and the fault appears only when the payload text is parsed in its turn.
    m_server.pushRaw(kMe, privateFrame("42", json::dump(Json(payload.toStdString()))));
    // A good message follows the bad one. Once it is stored the bad frame has been dealt with, so
    // the check that 8100011 is absent does not merely come too early.
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8100012", text("下一条"))}});
    QTRY_VERIFY(stored("8100012"));
    QVERIFY(!stored("8100011"));
    // The two messages from init() and the good one.
    QCOMPARE(store.getMessages(kBobConv).size(), 3);
    QCOMPARE(store.getMessages(kBobConv).last().msgId, QStringLiteral("8100012"));
    QCOMPARE(logs.lines().filter(QStringLiteral("丢弃")).size(), 1);
    QVERIFY(logs.lines().filter(QStringLiteral("wwww")).isEmpty());
    QVERIFY(logs.lines().filter(QStringLiteral("passwd")).isEmpty());
}

void HostileInputTest::parseRefusesMalformedDocuments()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, parsed);
    QCOMPARE(json::parse(text).has_value(), parsed);
}

void HostileInputTest::hostileInput_data()
{
    QTest::addColumn<QString>("route"); // "frame" or the API path whose reply is replaced, or a download
    QTest::addColumn<QByteArray>("body");

    const auto frame = [](const char *name, const QByteArray &text) { QTest::newRow(name) << "frame" << text; };
    // Here the nesting is part of the frame, so parsing the frame already meets it; in "payload
    // text nested 100,000" it is hidden in a string and the frame is shallow.
    frame("PRIVATE payload nested 55,000", privateFrame("42", nestedObjects(55000)));
    frame("GROUP_EVENT data nested 100,000", R"({"type":"GROUP_EVENT","data":)" + nestedArrays(100000) + "}");
    frame("frame nested 100,000", nestedArrays(100000));
    frame("payload text nested 100,000", privateFrame("99", json::dump(Json(nestedArrays(100000).toStdString()))));
    frame("truncated frame", R"({"type":"PRIVATE","data":{"convId":)");
    frame("not JSON", "hello");
    frame("invalid UTF-8", "\xff\xfe{\"type\":\"PRIVATE\"}");
    frame("frame is a list", "[1,2,3]");
    frame("type is a number", R"({"type":123,"data":{}})");
    // 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit number but not a signed one,
    // where a plain conversion would give -1.
    frame("sender past 63 bits", privateFrame("18446744073709551615", R"({"content":"x"})"));
    // Cutting off the fraction would turn this sender into the valid uid 42.
    frame("sender is a real", privateFrame("42.5", R"({"content":"x"})"));
    frame("screenshot in a stranger's chat",
          systemFrame(R"({"event":"SCREENSHOT","convId":4200000099,"content":"x","targetUid":42})"));
    frame("screenshot into system notices",
          systemFrame(R"({"event":"SCREENSHOT","convId":999999,"content":"x","targetUid":42})"));
    // hostileInput() looks for conversation 5555 afterwards: a recall must not create the group it
    // names.
    frame("recall in an unknown group",
          systemFrame(R"({"event":"MEMBER_RECALL","convId":5555,"groupId":5555,"actorUid":42,"msgId":"8100030"})"));
    frame("stray CALL_ACCEPT", R"({"type":"CALL_ACCEPT","data":{}})");
    // The message id is real, stored by init() in Bob's conversation, but the convId is another
    // one. Matching by id alone would change that row, and the row comparison would notice.
    frame("READ of another conversation", R"({"type":"READ","data":{"convId":700000099,"readerId":99,"msgIds":["8100017"]}})");
    // The filler alone is already longer than the limit, so hostileInput() takes its branch for a
    // dropped link.
    frame("oversized frame", R"({"type":"PRIVATE","data":")" + QByteArray(WSClient::kMaxFrameBytes + 1024, 'x') + "\"}");

    QTest::newRow("/friend/list nested 100,000") << "/api/friend/list" << envelope(nestedArrays(100000));
    QTest::newRow("/friend/list data null") << "/api/friend/list" << envelope("null");
    QTest::newRow("/friend/list without data") << "/api/friend/list" << QByteArray(R"({"code":200})");
    // "stream" is a marker, not a body: hostileInput() replaces it with a streamed reply of 40
    // MiB, so the data table need not hold one.
    QTest::newRow("/friend/list 40 MiB") << "/api/friend/list" << QByteArray("stream");
    QTest::newRow("/group/list nested 100,000") << "/api/group/list" << envelope(nestedObjects(100000));
    QTest::newRow("/scan/status nested 100,000") << "/api/scan/status" << envelope(nestedArrays(100000));
    // For downloads the second column holds the path on the test server instead of a body.
    QTest::newRow("avatar of 1.5 GiB") << "avatar" << QByteArray("/oss/huge-avatar.png");
    QTest::newRow("backup of 1 GiB") << "backup" << QByteArray("/oss/huge-backup.json");
    QTest::newRow("backup nested 100,000") << "backup" << QByteArray("/oss/deep-backup.json");
}

void HostileInputTest::hostileInput()
{
    QFETCH(QString, route);
    QFETCH(QByteArray, body);
    const QSet<QByteArray> before = storedRows();
    // With an empty snapshot the loop over the old rows would pass without checking anything.
    QVERIFY(before.size() > 5);
    // Earlier cases have left PONGs on the server, so the frame branch waits for one more than
    // this count.
    const int pongs = int(m_server.framesOfType(QStringLiteral("PONG")).size());

    if (route == QLatin1String("frame")) {
        m_server.pushRaw(kMe, body);
        if (body.size() > WSClient::kMaxFrameBytes) {
            // Refused by size: the link drops and comes back.
            QTRY_VERIFY_WITH_TIMEOUT(!WSClient::instance().isReady(), 20000);
            waitForLink();
        }
        // Frames are handled in arrival order: a PONG to the next PING comes after this one.
        m_server.pushFrame(kMe, Json{{"type", "PING"}});
        QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("PONG")).size(), pongs + 1, 20000);
        // Leaves a moment for work the frame may have put off until after its turn, before the
        // rows are compared.
        QTest::qWait(50);
    } else if (route.startsWith(QLatin1String("/api/"))) {
        HttpReply reply = body == "stream" ? streamedReply({40 * 1024 * 1024LL, false}) : HttpReply::raw(200, body);
        // The reply is queued before the request is made, so that the request meets it.
        m_server.queueReply(QStringLiteral("GET"), route, std::move(reply));
        if (route.endsWith(QLatin1String("/friend/list"))) {
            wait(FriendStore::instance().syncFromServer());
        } else if (route.endsWith(QLatin1String("/group/list"))) {
            wait(GroupStore::instance().preload());
            // The end of preload() is not taken as proof that the reply was handled: the test
            // waits until a request has reached the server, then gives the answer time to arrive.
            QTRY_VERIFY(!m_server.requests().isEmpty());
            QTest::qWait(200);
        } else {
            const ApiResponse r = wait(ApiClient::instance().get(QStringLiteral("/scan/status"),
                                                                 {{QStringLiteral("qrId"), QStringLiteral("x")}}));
            // The envelope is an object, so a body that is none shows that the nested reply was
            // refused as a whole.
            QVERIFY(!r.body.is_object());
        }
    } else if (route == QLatin1String("avatar")) {
        QVERIFY(wait(GlobalImageCache::instance().getBytes(url(QString::fromLatin1(body)))).isEmpty());
        // Nothing of it is kept: no file beside the index.
        QDirIterator files(m_cacheDir.path(), QDir::Files);
        while (files.hasNext()) {
            files.next();
            QVERIFY2(files.fileInfo().size() < 1024 * 1024, qPrintable(files.fileName()));
        }
    } else {
        QVERIFY(!wait(IMBackupService::restoreFromUrl(url(QString::fromLatin1(body)))));
        // Neither the finished download nor its partial file may stay behind after a refused
        // restore.
        QVERIFY(!QFileInfo::exists(IMBackupService::temporaryDir() + QStringLiteral("/restore.json")));
        QVERIFY(!QFileInfo::exists(IMBackupService::temporaryDir() + QStringLiteral("/restore.json.part")));
    }

    // The client lives and still serves: the link is up, the stores hold what they held.
    waitForLink();
    QCOMPARE(integrity(), QStringLiteral("ok"));
    const QSet<QByteArray> after = storedRows();
    // Rows may be added but none may vanish or change. With 8100017 marked as read, for example,
    // its old text would no longer be in the set.
    for (const QByteArray &row : before)
        QVERIFY2(after.contains(row), row.constData());
    // A refused or empty friend list must not clear the friends loaded in init().
    QVERIFY(FriendStore::instance().friendRecord(kBob).has_value());
    // A CALL_ACCEPT without a call must not start one.
    QCOMPARE(CallStore::instance().phase(), CallPhase::idle);
    QVERIFY(!ConversationDAO().findById(SystemConvId));
    QVERIFY(!ConversationDAO().findById(5555));
    QCOMPARE(store.getMessages(kBobConv).size(), 2);
}

void HostileInputTest::storedDeepPayloadIsReadSafely()
{
    // A row written by an older version or a restored backup: read back, previewed, listed.
    storeMessage(MessageModel(QStringLiteral("deep"), kBobConv, kBob, kMe, QStringLiteral("text"),
                              QString::fromLatin1(nestedObjects(60000)), 1, QStringLiteral("received")));
    // The row was written straight to the database, past the checks on incoming frames, so this
    // load is the first time the store meets it.
    wait(store.setMessages(kBobConv, MessageDAO().loadTail(kBobConv)));
    QCOMPARE(store.getMessages(kBobConv).size(), 3);
    // Nested 60,000 deep, the payload yields no text, and asking for it must return empty instead
    // of recursing through the levels.
    QVERIFY(store.getMessages(kBobConv).last().contentText().isEmpty());
    QVERIFY(store.getImageList(kBobConv).isEmpty());
    QCOMPARE(integrity(), QStringLiteral("ok"));
    // And a real message still arrives afterwards.
    m_server.pushFrame(kMe, Json{{"type", "PRIVATE"}, {"data", privateData(kBob, kMe, "8100000", text("还在"))}});
    QTRY_VERIFY(stored("8100000"));
}

JIXUN_TEST_MAIN(HostileInputTest)
#include "hostile_input_test.moc"
