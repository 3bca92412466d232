// The demo server hands the fixture's stored messages to each device once, across its runs,
// and keeps what arrives for a device without a link until that device's next sign-in.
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
        Link link(*this, kDemoUid);
        notices = link.notices;
        return link.ok ? int(link.messages.size()) : -1;
    }

    // A user's link, open while it lives: the message ids it got, the first ones handed over
    // when it authenticated.
    struct Link
    {
        Link(DemoRun &run, qint64 uid)
        {
            QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &text) {
                const Json f = json::parse(text).value_or(Json::object());
                const QString type = json::str(f, "type");
                if (type == QLatin1String("PRIVATE") || type == QLatin1String("GROUP"))
                    messages << json::str(f.value("data", Json::object()), "msgId");
                notices += type == QLatin1String("SYSTEM_GLOBAL");
                pongs += type == QLatin1String("PONG");
            });
            ws.open(QUrl(run.m_server.wsUrl()));
            ok = QTest::qWaitFor([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 10000);
            ws.sendTextMessage(QStringLiteral(R"({"type":"AUTH","data":"demo-token-%1"})").arg(uid));
            ok = ok && settle();
        }
        // Frames arrive in order: once the answer to a later PING is in, nothing else comes.
        bool settle()
        {
            const int want = pongs + 1;
            ws.sendTextMessage(QStringLiteral(R"({"type":"PING"})"));
            return QTest::qWaitFor([&] { return pongs >= want; }, 10000);
        }
        void sendText(qint64 to, const QString &msgId, const char *type = "text")
        {
            const Json data{{"toUid", to}, {"msgType", type}, {"msgId", json::toStd(msgId)},
                            {"payload", Json{{"content", "在吗"}}}};
            ws.sendTextMessage(json::dumpString(Json{{"type", "PRIVATE"}, {"data", data}}));
        }

        QWebSocket ws;
        QStringList messages;
        int notices = 0;
        int pongs = 0;
        bool ok = false;
    };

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

    void messagesWaitForADeviceWithoutALink_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("the same run") << false;
        QTest::newRow("the server restarted meanwhile") << true;
    }

    // What 张三 sends while the demo user's phone is signed out waits for the phone's next
    // sign-in and arrives there once, in order, even when the server was restarted in
    // between; a device whose link was open got it then and not again.
    void messagesWaitForADeviceWithoutALink()
    {
        QFETCH(bool, restart);
        constexpr qint64 kZhangsan = 10003;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("deliveries.json"));
        auto run = std::make_unique<DemoRun>(file);
        QVERIFY(run->started());
        run->signInByQr(QStringLiteral("desk"));
        auto desk = std::make_unique<DemoRun::Link>(*run, kDemoUid);
        QVERIFY(desk->ok);
        run->signInByQr(QStringLiteral("phone"));
        QVERIFY(run->messagesOnConnect() > 0); // the stored ones; then the phone quits

        auto zhangsan = std::make_unique<DemoRun::Link>(*run, kZhangsan);
        QVERIFY(zhangsan->ok);
        const QStringList sent{QStringLiteral("off-1"), QStringLiteral("off-2"), QStringLiteral("off-3")};
        zhangsan->sendText(kDemoUid, sent[0], "image");
        zhangsan->sendText(kDemoUid, sent[1]);
        zhangsan->sendText(kDemoUid, sent[2]);
        QVERIFY(zhangsan->settle());
        QVERIFY(desk->settle());
        QCOMPARE(desk->messages.mid(desk->messages.size() - 3), sent);
        desk.reset();
        zhangsan.reset();
        if (restart) {
            run.reset();
            run = std::make_unique<DemoRun>(file);
            QVERIFY(run->started());
        }

        // The phone starts again (a restored session: its link authenticates).
        {
            DemoRun::Link phone(*run, kDemoUid);
            QVERIFY(phone.ok);
            QCOMPARE(phone.messages, sent);
        }
        QCOMPARE(run->messagesOnConnect(), 0);
        // The desktop had them while its link was open.
        run->signInByQr(QStringLiteral("desk"));
        QCOMPARE(run->messagesOnConnect(), 0);
        // 张三's own link was open: nothing waits for it either.
        DemoRun::Link again(*run, kZhangsan);
        QVERIFY(again.ok);
        QVERIFY(!again.messages.contains(sent[0]));
    }
};

JIXUN_TEST_MAIN(DemoDeliveryTest)
#include "demo_delivery_test.moc"
