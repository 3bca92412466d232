// The demo server hands the fixture's stored messages to each device once, across its runs.
#include "core/api/api_client.h"
#include "core/app/server_config.h"
#include "test_server.h"
#include "test_support.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QWebSocket>
#include <memory>

namespace {

constexpr qint64 kDemoUid = 10001;

class DemoRun
{
public:
    explicit DemoRun(const QString &deliveryFile)
    {
        m_server.setDemo(true);
        m_port = m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("demo.json"))));
        m_server.state()["_demoDeliveryFile"] = json::toStd(deliveryFile);
        ServerConfig::baseUrl = m_server.baseUrl();
    }
    bool started() const { return m_port != 0; }

    // A QR sign-in from `deviceId`, as the desktop client makes it.
    void signInByQr(const QString &deviceId)
    {
        QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/scan/qrcode")));
        const QString qrId = latestScanId(m_server);
        Json form{{"qrId", json::toStd(qrId)}, {"deviceId", json::toStd(deviceId)}, {"platform", "pc"}};
        QCoro::waitFor(ApiClient::instance().post(QStringLiteral("/scan/pcPrepare"), form, RequestOptions::form()));
        confirmScan(m_server, qrId, kDemoUid);
        // The desktop learns of the confirmation by polling, and signs in with the token.
        QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/scan/status"), {{QStringLiteral("qrId"), qrId}}));
    }

    // Connects the demo user's link and counts the messages handed over on it (and, in
    // `notices`, the system notices).
    int messagesOnConnect()
    {
        QWebSocket ws;
        int messages = 0;
        notices = 0;
        bool pong = false;
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString &text) {
            const QString type = json::str(json::parse(text).value_or(Json::object()), "type");
            messages += type == QLatin1String("PRIVATE") || type == QLatin1String("GROUP");
            notices += type == QLatin1String("SYSTEM_GLOBAL");
            pong = pong || type == QLatin1String("PONG");
        });
        ws.open(QUrl(m_server.wsUrl()));
        if (!QTest::qWaitFor([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 10000))
            return -1;
        ws.sendTextMessage(QStringLiteral(R"({"type":"AUTH","data":"demo-token-10001"})"));
        // Frames arrive in order: once the answer to a later PING is in, nothing else comes.
        ws.sendTextMessage(QStringLiteral(R"({"type":"PING"})"));
        if (!QTest::qWaitFor([&] { return pong; }, 10000))
            return -1;
        ws.close();
        return messages;
    }

    int notices = 0;

private:
    TestServer m_server;
    quint16 m_port = 0;
};

} // namespace

class DemoDeliveryTest : public QObject
{
    Q_OBJECT

private slots:
    void oncePerDeviceAcrossRuns()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("deliveries.json"));
        // The series with 张三, the four single messages, and 小霁's picture, video, voice
        // clip, file, sticker and quoted reply.
        const int all = 120 + 4 + 6;
        const int kNotices = 75;
        {
            DemoRun run(file);
            QVERIFY(run.started());
            run.signInByQr(QStringLiteral("device-a"));
            QCOMPARE(run.messagesOnConnect(), all);
            QCOMPARE(run.notices, kNotices);
            // The same device reconnecting, or signing in again: nothing is handed over twice.
            QCOMPARE(run.messagesOnConnect(), 0);
            run.signInByQr(QStringLiteral("device-a"));
            QCOMPARE(run.messagesOnConnect(), 0);
            QCOMPARE(run.notices, 0);
        }
        {
            // A new run: a restored session of that device gets nothing; another device gets all.
            DemoRun run(file);
            QVERIFY(run.started());
            QCOMPARE(run.messagesOnConnect(), 0);
            // Nor does it, or its notices, when it signs in again.
            run.signInByQr(QStringLiteral("device-a"));
            QCOMPARE(run.messagesOnConnect(), 0);
            QCOMPARE(run.notices, 0);
            run.signInByQr(QStringLiteral("device-b"));
            QCOMPARE(run.messagesOnConnect(), all);
            QCOMPARE(run.notices, kNotices);
            QCOMPARE(run.messagesOnConnect(), 0);
        }
    }
};

JIXUN_TEST_MAIN(DemoDeliveryTest)
#include "demo_delivery_test.moc"
