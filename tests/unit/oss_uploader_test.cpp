// Uploads of media messages against the local test server: direct and multipart by size,
// retries of a part, failures, and cancelling one upload while another runs.
#include "chat_store_fixture.h"

#include "core/api/file_slice_device.h"
#include "core/api/oss_uploader.h"
#include "core/sender/media_payloads.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace chattest;

namespace {
constexpr qint64 kMiB = 1024 * 1024;

} // namespace

// The upload tests store a message first, run OssUploader on its file, then read three traces: the
// stored row, the server's request log and the PRIVATE frames that the server received.
class OssUploaderTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init()
    {
        reset();
        failMultipartPart(m_server, 1, 0);
        failMultipartPart(m_server, 2, 0);
    }

    void sizeDecidesTheRoute_data();
    void sizeDecidesTheRoute();
    void partRetries_data();
    void partRetries();
    void refusedReplies_data();
    void refusedReplies();
    void cancelOneWhileAnotherRuns();
    void deletedWhileUploadingSendsNothing_data();
    void deletedWhileUploadingSendsNothing();
    void completePathEncodesIds();
    void fileSliceReadsItsRegion_data();
    void fileSliceReadsItsRegion();

private:
    QString makeFile(const QString &name, qint64 size) { return testsupport::writePatternFile(m_dir, name, size); }
    // Stores a file message as the sender does and uploads it.
    void storeLocal(const QString &msgId, const QString &path, qint64 size)
    {
        // The row carries the local path and the same id that upload is given; the upload writes
        // its outcome into it.
        wait(store.addLocalMessage(MediaPayloads::localFile(path, OssUploader::baseName(path), size), kBobConv, kMe,
                                   msgId, "file", kBob));
    }
    QList<LoggedRequest> requestsTo(const QString &path) const
    {
        QList<LoggedRequest> out;
        for (const auto &r : m_server.requests())
            if (r.path == path)
                out.append(r);
        return out;
    }
    QTemporaryDir m_dir;
};

void OssUploaderTest::sizeDecidesTheRoute_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("parts");
    QTest::newRow("exactly 4 MiB goes direct") << 4 * kMiB << 0;
    // Parts hold up to 4 MiB: 4194305 bytes give 4 MiB and a single byte, 9 MiB give 4 + 4 + 1.
    QTest::newRow("one byte more: two parts") << 4 * kMiB + 1 << 2;
    QTest::newRow("9 MiB: three parts") << 9 * kMiB << 3;
}

void OssUploaderTest::sizeDecidesTheRoute()
{
    QFETCH(qint64, size);
    QFETCH(int, parts);
    const QString path = makeFile(QStringLiteral("报告 a+b&c.bin"), size);
    storeLocal("up1", path, size);
    wait(OssUploader::upload(kBobConv, Json{{"name", "报告 a+b&c.bin"}, {"size", size}}, path, kBob, false, "up1", "file"));

    QCOMPARE(requestsTo("/api/upload/direct").size(), parts ? 0 : 1);
    QCOMPARE(requestsTo("/api/upload/multipart/upload").size(), parts);
    const auto row = stored("up1");
    QVERIFY(row);
    QCOMPARE(row->status, QStringLiteral("sent"));
    const Json payload = *json::parse(row->payload);
    const QString url = json::str(payload, "content");
    QVERIFY(url.startsWith(m_server.baseUrl()));
    QVERIFY(payload["uploading"] == Json(false));
    QVERIFY(payload["progress"] == Json(1.0));

    if (parts) {
        const auto complete = requestsTo("/api/upload/multipart/complete");
        QCOMPARE(complete.size(), 1);
        const Json list = *json::parse(complete[0].body);
        QCOMPARE(int(list.size()), parts);
        QSet<qint64> numbers;
        for (const Json &p : list) {
            // The key order is kept as written: sorted by name, etag would come first.
            QCOMPARE(p.begin().key(), std::string("partNumber"));
            QVERIFY(p["etag"].is_string());
            // Here part numbers are JSON numbers, and get throws on text. A repeated number
            // collapses in the set, so the size check finds it.
            numbers.insert(p["partNumber"].get<qint64>());
        }
        QCOMPARE(numbers.size(), parts);
        // The object the server assembled is the file, byte for byte.
        const QString objectName = QStringLiteral("file/") + url.section(QStringLiteral("/oss/file/"), 1);
        QFile object(multipartObjectFile(m_server, QUrl::fromPercentEncoding(objectName.toUtf8())));
        QVERIFY(object.open(QIODevice::ReadOnly));
        QCOMPARE(object.size(), size);
        QVERIFY(object.readAll() == testsupport::patternBytes(size));
    }

    // After the first frame another 100 ms pass and the frames are counted again, so a late second
    // one is noticed.
    QTRY_COMPARE(m_server.framesOfType("PRIVATE").size(), 1);
    QTest::qWait(100);
    const auto frames = m_server.framesOfType("PRIVATE");
    QCOMPARE(frames.size(), 1);
    const Json data = frames[0].frame["data"];
    QCOMPARE(json::str(data, "msgId"), QStringLiteral("up1"));
    QCOMPARE(data["toUid"].get<qint64>(), kBob);
    QCOMPARE(data["fromUid"].get<qint64>(), kMe);
    // The peer gets these four fields and no others: uploading and progress stay in the local row.
    // The texts are compared, so the order of the keys counts too.
    const Json expected{{"content", json::toStd(url)}, {"name", "报告 a+b&c.bin"}, {"size", size}, {"type", "file"}};
    QCOMPARE(json::dumpString(data["payload"]), json::dumpString(expected));
}

void OssUploaderTest::partRetries_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("sent");
    QTest::newRow("fails twice, third attempt succeeds") << 2 << true;
    QTest::newRow("fails three times") << 3 << false;
}

void OssUploaderTest::partRetries()
{
    QFETCH(int, failures);
    QFETCH(bool, sent);
    const qint64 size = 4 * kMiB + 10;
    const QString path = makeFile(QStringLiteral("retry.bin"), size);
    storeLocal("r1", path, size);
    failMultipartPart(m_server, 2, failures);
    QElapsedTimer t;
    t.start();
    wait(OssUploader::upload(kBobConv, Json::object(), path, kBob, false, "r1", "file"));
    // Three attempts have two pauses between them, whether the third succeeds or not.
    QVERIFY(t.elapsed() >= 2 * OssUploader::kRetryDelayMs * 9 / 10); // coarse timers fire up to 5 % early
    // Part 1 goes once and part 2 three times, 4 requests in both rows: min(2 + 1, 3) and min(3 +
    // 1, 3) are both 3.
    QCOMPARE(requestsTo("/api/upload/multipart/upload").size(), 1 + std::min(failures + 1, 3));
    QCOMPARE(requestsTo("/api/upload/multipart/complete").size(), sent ? 1 : 0);
    const auto row = stored("r1");
    QCOMPARE(row->status, sent ? QStringLiteral("sent") : QStringLiteral("failed"));
    QTest::qWait(100);
    // Checked after a pause, since a frame that should not come cannot be waited for.
    QCOMPARE(m_server.framesOfType("PRIVATE").size(), sent ? 1 : 0);
    if (!sent) {
        const Json p = *json::parse(row->payload);
        QVERIFY(p["failed"] == Json(true));
        QCOMPARE(json::str(p, "content"), path); // still the local file
    }
}

void OssUploaderTest::refusedReplies_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("reply");
    // The reply has code 200 and an address, yet success false alone makes the upload fail.
    QTest::newRow("direct: success false") << qint64(1000) << "/api/upload/direct" << 1
                                           << QByteArray(R"({"code":200,"data":{"success":false,"url":"x"}})");
    QTest::newRow("direct: success without url") << qint64(1000) << "/api/upload/direct" << 1
                                                 << QByteArray(R"({"code":200,"data":{"success":true}})");
    // Two parts in flight: enough replies for both to fail three times.
    QTest::newRow("part without etag") << 5 * kMiB << "/api/upload/multipart/upload" << 6
                                       << QByteArray(R"({"code":200,"data":{}})");
    // One refusal is enough: the server would accept a second attempt, so a failed message shows
    // that the completion is not repeated.
    QTest::newRow("complete refused") << 5 * kMiB << "/api/upload/multipart/complete" << 1
                                      << QByteArray(R"({"code":500,"message":"no"})");
}

void OssUploaderTest::refusedReplies()
{
    QFETCH(qint64, size);
    QFETCH(QString, route);
    QFETCH(int, times);
    QFETCH(QByteArray, reply);
    const QString path = makeFile(QStringLiteral("refused.bin"), size);
    storeLocal("x1", path, size);
    // Queued replies take the place of the server's own answers to this route, one per request.
    for (int i = 0; i < times; ++i)
        m_server.queueReply("POST", route, HttpReply::raw(200, reply));
    wait(OssUploader::upload(kBobConv, Json::object(), path, kBob, false, "x1", "file"));
    QCOMPARE(stored("x1")->status, QStringLiteral("failed"));
    QTest::qWait(50);
    QCOMPARE(m_server.framesOfType("PRIVATE").size(), 0);
}

void OssUploaderTest::cancelOneWhileAnotherRuns()
{
    // Three parts, so others are still to go when the first one is seen.
    const qint64 size = 9 * kMiB;
    const QString a = makeFile(QStringLiteral("cancel_me.bin"), size);
    const QString b = makeFile(QStringLiteral("keep_me.bin"), size);
    storeLocal("ca", a, size);
    storeLocal("cb", b, size);
    // Cancel A as soon as its first part reaches the server: after its init, parts in flight.
    std::optional<QCoro::Task<void>> cancel;
    const auto conn = connect(&m_server, &TestServer::requestLogged, this, [&](const QString &, const QString &p) {
        // cancel also serves as the flag that keeps the cancellation to one. The name in the body
        // sorts A's parts from B's.
        if (!cancel && p == QLatin1String("/api/upload/multipart/upload")
            && m_server.requests().last().body.contains("cancel_me.bin"))
            cancel.emplace(OssUploader::cancelUpload("ca"));
    });
    // A QCoro task starts running when it is called, so both uploads are under way before the
    // first wait.
    auto upA = OssUploader::upload(kBobConv, Json::object(), a, kBob, false, "ca", "file");
    auto upB = OssUploader::upload(kBobConv, Json::object(), b, kBob, false, "cb", "file");
    wait(std::move(upA));
    wait(std::move(upB));
    disconnect(conn);
    QVERIFY(cancel);
    wait(std::move(*cancel));

    // A cancelled message is stored as failed, with the other untouched by it.
    QCOMPARE(stored("ca")->status, QStringLiteral("failed"));
    QCOMPARE(stored("cb")->status, QStringLiteral("sent"));
    const auto aborts = multipartAborts(m_server);
    QCOMPARE(aborts.size(), 1);
    QVERIFY(aborts[0].first.startsWith(QStringLiteral("up+")));
    QVERIFY(aborts[0].second.endsWith(QStringLiteral("/cancel_me.bin")));
    QCOMPARE(requestsTo("/api/upload/multipart/complete").size(), 1);
    QTRY_COMPARE(m_server.framesOfType("PRIVATE").size(), 1);
    QCOMPARE(json::str(m_server.framesOfType("PRIVATE")[0].frame["data"], "msgId"), QStringLiteral("cb"));
}

// A message deleted while its file goes up (the desktop's only way to drop it) never
// reaches the peer, and its upload stops there: a multipart one is aborted on the server
// and never completed.
void OssUploaderTest::deletedWhileUploadingSendsNothing_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("request");
    // 65536 bytes go direct. The second column names the request at which the message is deleted.
    QTest::newRow("direct") << 64 * 1024LL << QStringLiteral("/api/upload/direct");
    QTest::newRow("multipart") << 9 * kMiB << QStringLiteral("/api/upload/multipart/upload");
}

void OssUploaderTest::deletedWhileUploadingSendsNothing()
{
    QFETCH(qint64, size);
    QFETCH(QString, request);
    const QString path = makeFile(QStringLiteral("dropped.bin"), size);
    storeLocal("gone", path, size);
    bool deleted = false;
    const auto conn = connect(&m_server, &TestServer::requestLogged, this, [&](const QString &, const QString &p) {
        if (!deleted && p == request) {
            deleted = true;
            // The first matching request triggers this, so the deletion falls while the upload is
            // still waiting for its reply.
            store.deleteMessage(kBobConv, QStringLiteral("gone"));
        }
    });
    wait(OssUploader::upload(kBobConv, Json::object(), path, kBob, false, "gone", "file"));
    disconnect(conn);
    QVERIFY(deleted);
    // The end of the upload must not write the row back.
    QVERIFY(!stored("gone"));
    QVERIFY(!OssUploader::isCancelled(QStringLiteral("gone"))); // nothing kept for the dropped message
    if (request.endsWith(QLatin1String("/multipart/upload"))) {
        // A direct upload has no parts to discard, so this is asked of the multipart row. The
        // abort may arrive after the upload has returned, hence the wait.
        QTRY_COMPARE(multipartAborts(m_server).size(), 1);
        QCOMPARE(requestsTo("/api/upload/multipart/complete").size(), 0);
    }
    settleLink(); // a frame sent would have reached the server by now
    QCOMPARE(m_server.framesOfType("PRIVATE").size(), 0);
}

void OssUploaderTest::completePathEncodesIds()
{
    // The + becomes %2B and the slash in the object's name %2F, so that both stay inside their
    // values. 报告 turns into the six bytes of its UTF-8 form.
    QCOMPARE(OssUploader::completePath(QStringLiteral("a+b &%"), QStringLiteral("file/报告 1.pdf")),
             QStringLiteral("/upload/multipart/complete?uploadId=a%2Bb%20%26%25&objectName=file%2F%E6%8A%A5%E5%91%8A%201.pdf"));
    // Backslashes separate folders here too, whatever the system the test runs on.
    QCOMPARE(OssUploader::baseName(QStringLiteral("C:\\Users\\me\\a.png")), QStringLiteral("a.png"));
}

void OssUploaderTest::fileSliceReadsItsRegion_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("step");
    // The file holds two whole parts and a short third one.
    QTest::newRow("first part, network-sized steps") << qint64(0) << 4 * kMiB << 16384;
    // 4194304 is not a multiple of 7001: after 599 whole steps the last read gets 705 bytes.
    QTest::newRow("middle part, odd steps") << 4 * kMiB << 4 * kMiB << 7001;
    // The step is larger than the window, so one read takes all 1000 bytes.
    QTest::newRow("last short part") << 8 * kMiB << qint64(1000) << 16384;
    QTest::newRow("unaligned window") << qint64(12345) << qint64(100000) << 4096;
}

// A part is read in steps, and read again from its start after a failed attempt: every
// read yields exactly the window's bytes.
void OssUploaderTest::fileSliceReadsItsRegion()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(int, step);
    const QString path = makeFile(QStringLiteral("slices.bin"), 8 * kMiB + 1000);
    QFile whole(path);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // The same bytes read through a plain QFile are the reference; the slice counts its positions
    // from offset.
    QVERIFY(whole.seek(offset));
    const QByteArray expected = whole.read(length);

    FileSliceDevice slice(path, offset, length);
    QVERIFY(slice.open(QIODevice::ReadOnly));
    QCOMPARE(slice.size(), length);
    const auto readAll = [&slice, step] {
        QByteArray got;
        while (!slice.atEnd()) {
            const QByteArray chunk = slice.read(step);
            // Ends the loop if a read gives nothing before atEnd says so, which would otherwise
            // never finish.
            if (chunk.isEmpty())
                break;
            got += chunk;
        }
        return got;
    };
    // In the row of 1000 bytes step / 2 is 8192: read and left both stop at the window's length.
    QCOMPARE(slice.read(step / 2), expected.left(step / 2)); // an attempt that broke off
    // Back to the window's start, not the file's. Bytes the device had buffered must not shift the
    // next read.
    QVERIFY(slice.seek(0));
    QCOMPARE(readAll(), expected);
    // With a length of 1000 this starts at 500 and yields the other 500 bytes.
    QVERIFY(slice.seek(length / 2)); // repositioned inside the window
    QCOMPARE(readAll(), expected.mid(length / 2));
    // At the window's end nothing more comes, even in rows where the file goes on behind it.
    QVERIFY(slice.read(step).isEmpty());

    // This window ends at 8 MiB + 1001, one byte beyond the file, for whatever offset the row has.
    // open refuses it instead of giving a shorter window.
    FileSliceDevice pastTheEnd(path, offset, 8 * kMiB + 1001 - offset);
    QVERIFY(!pastTheEnd.open(QIODevice::ReadOnly));
}

JIXUN_TEST_MAIN(OssUploaderTest)
#include "oss_uploader_test.moc"
