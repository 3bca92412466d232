// Forwarding against the local test server: target-major order, the marker, group peers,
// and media whose upload has not finished.
#include "chat_store_fixture.h"

#include "core/forward/forward_service.h"

using namespace chattest;

namespace {
MessageModel source(const QString &id, const QString &type, const QString &payload)
{
    return MessageModel(id, kBobConv, kBob, kMe, type, payload, 1000, QStringLiteral("received"));
}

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
} // namespace

class ForwardServiceTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init() { reset(); }

    void threeMessagesToTwoTargets();
    void unfinishedUploadsAreRefused_data();
    void unfinishedUploadsAreRefused();
};

void ForwardServiceTest::threeMessagesToTwoTargets()
{
    const QList<MessageModel> messages{
        source("t1", "text", R"({"content":"你好","atList":[],"forward":{"fromUid":1,"fromMsgId":"old","fromConvId":2,"at":3},"x":1})"),
        source("i1", "image", R"({"content":"https://oss/a.png","name":"a.png","uploading":false,"progress":1.0,"width":3})"),
        source("n1", "text", "not json"),
    };
    const QList<ForwardTarget> targets{{kCarolConv, kCarol, false}, {kGroup, kGroup, true}};
    wait(ForwardService::forwardManyToManyTargets(messages, targets));

    QTRY_COMPARE(m_server.framesOfType("PRIVATE").size() + m_server.framesOfType("GROUP").size(), 6);
    QList<Json> frames;
    for (const auto &f : m_server.frames())
        if (json::str(f.frame, "type") == "PRIVATE" || json::str(f.frame, "type") == "GROUP")
            frames << f.frame["data"];
    const QStringList sources{"t1", "i1", "n1", "t1", "i1", "n1"};
    for (int i = 0; i < 6; ++i) {
        const Json &d = frames[i];
        const bool group = i >= 3;
        QCOMPARE(d["convId"].get<qint64>(), group ? kGroup : kCarolConv);
        QCOMPARE(d["toUid"].get<qint64>(), group ? 0 : kCarol);
        QVERIFY(d["payload"].is_string());
        QVERIFY(d["replyTo"].is_null());
        QCOMPARE(stored(json::str(d, "msgId"))->toUid, group ? 0 : kCarol);
        const QString text = json::str(d, "payload");
        if (sources[i] == "n1") {
            QCOMPARE(text, QStringLiteral("not json"));
            continue;
        }
        const Json p = *json::parse(text);
        const Json &marker = p["forward"];
        QCOMPARE(json::str(marker, "fromMsgId"), sources[i]);
        QCOMPARE(marker["fromUid"].get<qint64>(), kBob);
        QCOMPARE(marker["fromConvId"].get<qint64>(), kBobConv);
        QVERIFY(marker["at"].get<qint64>() > 1000);
        if (sources[i] == "t1") {
            QCOMPARE(std::next(p.begin(), 2).key(), std::string("forward")); // keeps its place
        } else {
            QCOMPARE(json::str(p, "content"), QStringLiteral("https://oss/a.png"));
            QCOMPARE((--p.end()).key(), std::string("forward"));
            QVERIFY(!p.contains("uploading") && !p.contains("progress"));
        }
    }
    QCOMPARE(m_server.requests().size(), 0); // nothing uploaded again
}

void ForwardServiceTest::unfinishedUploadsAreRefused_data()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("uploading") << R"({"content":"/home/me/secret.png","uploading":true,"progress":0.4})";
    QTest::newRow("failed") << R"({"content":"/home/me/secret.png","uploading":false,"progress":0.0,"failed":true})";
}

void ForwardServiceTest::unfinishedUploadsAreRefused()
{
    QFETCH(QString, payload);
    QVERIFY(QCoro::waitFor(refused(source("u1", "image", payload), {kCarolConv, kCarol, false})));
    QTest::qWait(50);
    QCOMPARE(m_server.framesOfType("PRIVATE").size(), 0);
}

JIXUN_TEST_MAIN(ForwardServiceTest)
#include "forward_service_test.moc"
