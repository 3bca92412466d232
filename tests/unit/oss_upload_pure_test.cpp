// The moments uploader against the local test server: direct or in parts by size, the
// completion's body, retries and refused replies, the size limit, one upload per key, and
// server ids that only survive when encoded.
#include "features/moments/oss/oss_upload_pure.h"
#include "signed_in_server.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kThreshold = OssUploadPure::kMultipartThreshold;


// An upload that ends without an address leaves url without a value; error is filled just when an
// exception was caught.
struct Outcome {
    std::optional<QString> url;
    QString error;
    QList<double> progress;
};
} // namespace

class OssUploadPureTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_server.setLogBodies(true);
        QVERIFY(testsupport::startSignedInAsAlice(m_server));
    }
    void init()
    {
        m_server.clearLogs();
        // sizeLimit leaves its limit in the server's state, where it would refuse later files.
        m_server.state().erase("multipartMaxSize");
        // A count of 0 takes back failures that partRetries ordered and that were not used up.
        for (int part = 1; part <= 3; ++part)
            failMultipartPart(m_server, part, 0);
    }

    void sizeDecidesTheRoute_data();
    void sizeDecidesTheRoute();
    void partRetries_data();
    void partRetries();
    void emptyEtagFailsAnAttempt();
    void sizeLimit_data();
    void sizeLimit();
    void secondUploadUnderAKeyCancelsTheFirst();
    void missingFileRaises();

private:
    QString makeFile(const QString &name, qint64 size) { return testsupport::writePatternFile(m_dir, name, size); }
    // QCoro::waitFor never ends on an exception: it is caught in here.
    static QCoro::Task<Outcome> caught(QString path, QString key, QString type)
    {
        Outcome o;
        // Shared with the callback, so the list stays alive as long as the uploader holds a copy
        // of the function.
        auto progress = std::make_shared<QList<double>>();
        // The callback and the task live in locals: GCC 12 destroys a temporary made inside a
        // co_await operand twice.
        std::function<void(double)> onProgress = [progress](double p) { progress->append(p); };
        try {
            auto task = OssUploadPure::upload(path, key, type, onProgress);
            o.url = co_await std::move(task);
        } catch (const std::exception &e) {
            o.error = QString::fromUtf8(e.what());
        }
        o.progress = *progress;
        co_return o;
    }
    Outcome upload(const QString &path, const QString &key, const QString &type = QStringLiteral("video"))
    {
        // waitFor runs an event loop until the task ends, so network events and the server's
        // signals are handled meanwhile.
        return QCoro::waitFor(caught(path, key, type));
    }
    QList<LoggedRequest> requestsTo(const QString &path) const
    {
        QList<LoggedRequest> out;
        for (const auto &r : m_server.requests())
            if (r.path == path)
                out.append(r);
        return out;
    }
    TestServer m_server;
    QTemporaryDir m_dir;
};

void OssUploadPureTest::sizeDecidesTheRoute_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("parts");
    QTest::newRow("exactly 5 MiB goes direct") << kThreshold << 0;
    // 5242881 bytes are cut into 2097152, 2097152 and 1048577; the 0 above stands for no parts at
    // all.
    QTest::newRow("one byte more: 2 + 2 + 1 MiB and a byte") << kThreshold + 1 << 3;
}

void OssUploadPureTest::sizeDecidesTheRoute()
{
    QFETCH(qint64, size);
    QFETCH(int, parts);
    // A name with characters that only survive an encoded query.
    const QString path = makeFile(QStringLiteral("片 a+b &=%.mp4"), size);
    const Outcome o = upload(path, OssUploadPure::videoKey());
    QVERIFY2(o.url, qPrintable(o.error));
    QVERIFY(!OssUploadPure::isRegistered(OssUploadPure::videoKey()));
    QCOMPARE(requestsTo("/api/upload/direct").size(), parts ? 0 : 1);
    const auto partRequests = requestsTo("/api/upload/multipart/upload");
    QCOMPARE(partRequests.size(), parts);
    if (!parts) {
        // A direct upload reports its start and its end and nothing between.
        QCOMPARE(o.progress, (QList<double>{0.0, 1.0}));
        QVERIFY(o.url->startsWith(m_server.baseUrl() + "/uploads/"));
        return;
    }
    // No 0.0 for a multipart upload; rising as parts finish, ending at 1.0.
    QCOMPARE(o.progress.size(), parts + 1);
    QVERIFY(o.progress.first() > 0);
    // Three parts give four reports. Equal neighbours pass this check, a step back does not.
    QVERIFY(std::is_sorted(o.progress.begin(), o.progress.end()));
    QCOMPARE(o.progress.last(), 1.0);
    for (const auto &r : partRequests) {
        QVERIFY(r.body.contains("filename=\"chunk_"));
        QVERIFY(r.body.contains("Content-Type: application/octet-stream"));
    }
    const auto init = requestsTo("/api/upload/multipart/init");
    QCOMPARE(init.size(), 1);
    // Space becomes %20 and + becomes %2B: a bare + may be read as a space, and a bare & would end
    // the value.
    QVERIFY(init[0].query.contains("filename=%E7%89%87%20a%2Bb%20%26%3D%25.mp4"));

    // Parts in ascending order, numbers as text, the ids of the server (with "+ &=%")
    // encoded into the query.
    const auto complete = requestsTo("/api/upload/multipart/complete");
    QCOMPARE(complete.size(), 1);
    QVERIFY(complete[0].query.startsWith("uploadId=up%2B"));
    const Json list = *json::parse(complete[0].body);
    QCOMPARE(int(list.size()), parts);
    for (int i = 0; i < parts; ++i) {
        // Json compares the type as well, so "1" matches and the number 1 would not.
        QVERIFY(list[i]["partNumber"] == Json(std::to_string(i + 1)));
        QVERIFY(list[i]["etag"].is_string());
    }
    // section takes what follows the first /oss/, further slashes included; the address is
    // encoded, while the object's name on the server is not.
    const QString objectName = QUrl::fromPercentEncoding(o.url->section(QStringLiteral("/oss/"), 1).toUtf8());
    QFile object(multipartObjectFile(m_server, objectName));
    QVERIFY(object.open(QIODevice::ReadOnly));
    // Equal bytes show that the parts were cut at the right offsets and joined in order.
    QVERIFY(object.readAll() == testsupport::patternBytes(size));
    QVERIFY(objectName.endsWith(QStringLiteral("片 a+b &=%.mp4")));
    QVERIFY(multipartAborts(m_server).isEmpty());
}

void OssUploadPureTest::partRetries_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("fails twice, then succeeds") << 2 << true;
    QTest::newRow("fails three times") << 3 << false;
}

void OssUploadPureTest::partRetries()
{
    QFETCH(int, failures);
    QFETCH(bool, uploaded);
    // Aborts are counted as a difference, so those of earlier rows do not matter.
    const int abortsBefore = int(multipartAborts(m_server).size());
    const QString path = makeFile(QStringLiteral("retry.mp4"), kThreshold + 10);
    failMultipartPart(m_server, 2, failures);
    QElapsedTimer t;
    t.start();
    const Outcome o = upload(path, OssUploadPure::videoKey());
    // Both rows wait twice: after the first and the second failed attempt. A third failure ends
    // the part without another wait.
    QVERIFY(t.elapsed() >= 2 * OssUploadPure::kRetryDelayMs * 9 / 10); // coarse timers fire up to 5 % early
    QCOMPARE(o.url.has_value(), uploaded);
    // Parts 1 and 3 are sent once. Part 2 takes min(2 + 1, 3) = 3 attempts in one row and min(3 +
    // 1, 3) = 3 in the other, so both make 5 requests.
    QCOMPARE(requestsTo("/api/upload/multipart/upload").size(), 2 + std::min(failures + 1, 3));
    QCOMPARE(requestsTo("/api/upload/multipart/complete").size(), uploaded ? 1 : 0);
    // A failed upload is aborted on the server.
    QCOMPARE(int(multipartAborts(m_server).size()) - abortsBefore, uploaded ? 0 : 1);
}

void OssUploadPureTest::emptyEtagFailsAnAttempt()
{
    const QString path = makeFile(QStringLiteral("etag.mp4"), kThreshold + 10);
    // The queued reply answers one part request with status 200 and an empty etag; that part is
    // sent again, hence 3 + 1 requests.
    m_server.queueReply("POST", "/api/upload/multipart/upload",
                        HttpReply::raw(200, R"({"code":200,"data":{"etag":""}})"));
    const Outcome o = upload(path, OssUploadPure::videoKey());
    QVERIFY(o.url);
    QCOMPARE(requestsTo("/api/upload/multipart/upload").size(), 3 + 1);
}

void OssUploadPureTest::sizeLimit_data()
{
    QTest::addColumn<QByteArray>("maxSize"); // JSON, or empty for none
    QTest::addColumn<bool>("accepted");
    // Has to match the size of the file that sizeLimit makes, 5242980 bytes; the limits below are
    // placed around it.
    const qint64 size = kThreshold + 100;
    QTest::newRow("no limit") << QByteArray() << true;
    QTest::newRow("the file's size") << QByteArray::number(size) << true;
    // 5242980.9 lets the file pass, and the text "1" in the next row is no limit at all, though
    // the number 1 would refuse the file.
    QTest::newRow("a real above") << QByteArray::number(size) + ".9" << true;
    QTest::newRow("not a number") << QByteArray(R"("1")") << true;
    QTest::newRow("one byte short") << QByteArray::number(size - 1) << false;
}

void OssUploadPureTest::sizeLimit()
{
    QFETCH(QByteArray, maxSize);
    QFETCH(bool, accepted);
    if (!maxSize.isEmpty())
        m_server.state()["multipartMaxSize"] = *json::parse(maxSize);
    const int abortsBefore = int(multipartAborts(m_server).size());
    const QString path = makeFile(QStringLiteral("limit.mp4"), kThreshold + 100);
    const Outcome o = upload(path, OssUploadPure::videoKey());
    QCOMPARE(o.url.has_value(), accepted);
    // A refused file is stopped before its first part is sent.
    QCOMPARE(requestsTo("/api/upload/multipart/upload").isEmpty(), !accepted);
    QCOMPARE(int(multipartAborts(m_server).size()), abortsBefore); // nothing to abort
}

void OssUploadPureTest::secondUploadUnderAKeyCancelsTheFirst()
{
    // Both files are above 5 MiB, so both go in parts and a cancelled one shows as an abort.
    const QString first = makeFile(QStringLiteral("first.mp4"), 12 * kMiB);
    const QString second = makeFile(QStringLiteral("second.mp4"), 6 * kMiB);
    const QString key = OssUploadPure::videoKey();
    // Doubles as the flag that the second upload has started, and keeps its task until it can be
    // awaited.
    std::optional<QCoro::Task<std::optional<QString>>> next;
    // Once the first upload's parts are on their way, the second starts under the same key.
    const auto conn = connect(&m_server, &TestServer::requestLogged, this, [&](const QString &, const QString &p) {
        // The slot runs while the signal is being emitted, so the last logged request is the one
        // reported. The file's name in the body tells the first upload's parts from the second's.
        if (!next && p == QLatin1String("/api/upload/multipart/upload")
            && m_server.requests().last().body.contains("first.mp4"))
            next.emplace(OssUploadPure::upload(second, key, QStringLiteral("video")));
    });
    const Outcome a = upload(first, key);
    disconnect(conn);
    QVERIFY(next);
    const std::optional<QString> b = QCoro::waitFor(std::move(*next));
    QVERIFY(!a.url);
    QVERIFY(b);
    QVERIFY(b->endsWith(QStringLiteral("/second.mp4")));
    const auto aborts = multipartAborts(m_server);
    QVERIFY(!aborts.isEmpty());
    // The list can hold aborts of earlier tests, so they are picked by file name. The + in the id
    // shows that it reached the server intact.
    for (const auto &abort : aborts)
        if (abort.second.endsWith(QStringLiteral("/first.mp4")))
            QVERIFY(abort.first.startsWith(QStringLiteral("up+")));
    QVERIFY(std::any_of(aborts.begin(), aborts.end(), [](const auto &x) { return x.second.endsWith(QStringLiteral("/first.mp4")); }));
    QVERIFY(std::none_of(aborts.begin(), aborts.end(), [](const auto &x) { return x.second.endsWith(QStringLiteral("/second.mp4")); }));
    // The completion is the second upload's: the first gave up before it.
    QCOMPARE(requestsTo("/api/upload/multipart/complete").size(), 1);
    QVERIFY(!OssUploadPure::isRegistered(key));
}

void OssUploadPureTest::missingFileRaises()
{
    const Outcome o = upload(m_dir.filePath(QStringLiteral("gone.png")), OssUploadPure::imageKey(0), QStringLiteral("image"));
    QVERIFY(!o.url);
    QVERIFY(!o.error.isEmpty());
    QVERIFY(!OssUploadPure::isRegistered(OssUploadPure::imageKey(0)));
    // The file is found missing before anything is asked of the server.
    QVERIFY(m_server.requests().isEmpty());
}

JIXUN_TEST_MAIN(OssUploadPureTest)
#include "oss_upload_pure_test.moc"
