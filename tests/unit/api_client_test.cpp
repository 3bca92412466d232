// The HTTP client against the local test server: authorisation, body encodings, the
// direct upload, errors and avatar resolution.
#include "test_support.h"

#include "core/api/api_client.h"
#include "core/api/connect_limit.h"
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/api/reply_body.h"
#include "core/auth/token_storage.h"
#include "streamed_replies.h"
#include "test_server.h"
#include "turn_probe.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <memory>

namespace {
// QCoro::waitFor does not carry exceptions out: catch them inside a coroutine.
QCoro::Task<std::optional<ApiError>> failureOf(QCoro::Task<ApiResponse> call)
{
    try {
        co_await std::move(call);
    } catch (const ApiError &e) {
        co_return e;
    }
    co_return std::nullopt;
}
std::optional<ApiError> waitFailure(QCoro::Task<ApiResponse> call) { return QCoro::waitFor(failureOf(std::move(call))); }
// The answer of a call, or how it failed.
QCoro::Task<std::pair<std::optional<ApiResponse>, std::optional<ApiError>>> settle(QCoro::Task<ApiResponse> call)
{
    try {
        co_return std::make_pair(std::optional<ApiResponse>(co_await std::move(call)), std::optional<ApiError>());
    } catch (const ApiError &e) {
        co_return std::make_pair(std::optional<ApiResponse>(), std::optional<ApiError>(e));
    }
}

// Takes requests and answers them only once told to: a few unanswered ones hold every
// connection the client opens to it, so the next request waits for a connection.
class HeldServer : public QTcpServer
{
public:
    HeldServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }
    QStringList paths; // of every request taken, in order
    // Answers what waits and, from now on, every request at once.
    void answerAll()
    {
        m_answering = true;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
            for (; it.value() > 0; --it.value())
                answer(it.key());
    }

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0; buffer.remove(0, end + 4)) {
            paths.append(QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")).split(' ').value(1)));
            if (m_answering)
                answer(s);
            else
                ++m_waiting[s];
        }
    }
    static void answer(QTcpSocket *s)
    {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"code\":200}");
    }
    bool m_answering = false;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, int> m_waiting;
};

// Answers each request only when told to, with the body it is given.
class ManualServer : public QTcpServer
{
public:
    ManualServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }
    bool holds(const QString &path) const { return m_waiting.contains(path); }
    void answer(const QString &path, const QByteArray &body)
    {
        QTcpSocket *s = m_waiting.take(path);
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0; buffer.remove(0, end + 4))
            m_waiting.insert(QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")).split(' ').value(1)), s);
    }
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, QTcpSocket *> m_waiting;
};

// A reply that is cheap to send and dear to parse: a few megabytes of small numbers.
QByteArray numbersReply()
{
    return "{\"code\":200,\"data\":[" + QByteArray("1,").repeated(3'000'000) + "1]}";
}

// Records the order in which callers resumed.
QCoro::Task<void> callInto(QString url, QString name, std::shared_ptr<QStringList> order)
{
    try {
        co_await ApiClient::instance().get(url);
        order->append(name);
    } catch (const ApiError &) {
        order->append(name + QStringLiteral(" failed"));
    }
}

// True when the calling code runs inside the emission of a reply's finished() signal (the
// frames of the stack, named by the exported symbols of the libraries).
bool insideReplyFinished()
{
    void *frames[128];
    const int n = backtrace(frames, 128);
    char **names = backtrace_symbols(frames, n);
    bool inside = false;
    for (int i = 0; names && i < n; ++i)
        inside = inside || std::strstr(names[i], "_ZN13QNetworkReply8finishedEv") != nullptr;
    std::free(names);
    return inside;
}

// The caller of a request that timed out starts the next one straight from its handler.
struct TimeoutCaller {
    bool timedOut = false;
    bool resumedInsideFinished = false;
};
QCoro::Task<int> nextAfterTimeout(QString late, QString next, std::shared_ptr<TimeoutCaller> state)
{
    try {
        co_await ApiClient::instance().get(late);
    } catch (const ApiError &e) {
        state->timedOut = e.kind() == ApiError::Kind::Timeout;
        state->resumedInsideFinished = insideReplyFinished();
    }
    try {
        const ApiResponse r = co_await ApiClient::instance().get(next);
        co_return r.status;
    } catch (const ApiError &) {
        co_return -1;
    }
}
} // namespace

class ApiClientTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void authorizationFollowsToken();
    void bodyEncodings();
    void uploadMedia_data();
    void uploadMedia();
    void uploadStoresAndServesFile();
    void errorStatusRaises();
    void timeoutCallerStartsAnotherRequest();
    void redirectsKeepTheTokenInTheApi_data();
    void redirectsKeepTheTokenInTheApi();
    void laterHopsKeepTimeoutAndCancel_data();
    void laterHopsKeepTimeoutAndCancel();
    void replyParsedOffTheUiThread();
    void callersResumeInTheOrderRepliesFinished();
    void hostileBodies_data();
    void hostileBodies();
    void largeReplyTakenInAsItArrives();
    void oversizedReplyFails_data();
    void oversizedReplyFails();
    void tricklingReplyEnds_data();
    void tricklingReplyEnds();
    void resolveAvatar_data();
    void resolveAvatar();

private:
    void signIn(qint64 uid, const QString &token)
    {
        AuthStore::Session s;
        s.uid = uid;
        s.token = token;
        s.username = QStringLiteral("alice");
        QCoro::waitFor(AuthStore::instance().save(s));
    }
    const LoggedRequest &last() const { return m_server.requests().last(); }

    TestServer m_server;
};

void ApiClientTest::initTestCase()
{
    m_server.setLogBodies(true);
    QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
    ServerConfig::baseUrl = m_server.baseUrl();
    ServerConfig::wsUrl = m_server.wsUrl();
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    m_server.route(QStringLiteral("POST"), QStringLiteral("/api/test/echo"), [](const HttpRequest &) { return HttpReply::ok(); });
    m_server.route(QStringLiteral("PUT"), QStringLiteral("/api/test/echo"), [](const HttpRequest &) { return HttpReply::ok(); });
    m_server.route(QStringLiteral("GET"), QStringLiteral("/api/test/loop"),
                   [](const HttpRequest &) { return HttpReply::redirect(302, "/api/test/loop", true); });
    m_server.route(QStringLiteral("GET"), QStringLiteral("/api/test/outside"),
                   [](const HttpRequest &) { return HttpReply::redirect(302, "/uploads/a.png", true); });
}

void ApiClientTest::init()
{
    m_server.clearLogs();
    QCoro::waitFor(AuthStore::instance().clear());
}

void ApiClientTest::authorizationFollowsToken()
{
    ApiClient &api = ApiClient::instance();
    // No token: no header, and the server refuses.
    QVERIFY(waitFailure(api.get(QStringLiteral("/friend/list"))).has_value());
    QVERIFY(!last().headers.contains("authorization"));

    signIn(7, QStringLiteral("token-alice-7"));
    const ApiResponse r = QCoro::waitFor(api.get(QStringLiteral("/friend/list")));
    QVERIFY(r.isOk());
    QCOMPARE(last().headers.value("authorization"), QByteArray("Bearer token-alice-7"));
    QCOMPARE(r.data().size(), size_t(2));

    // The token is read for every request: a new session takes effect at once.
    signIn(42, QStringLiteral("token-bob-42"));
    QCoro::waitFor(api.get(QStringLiteral("/group/list")));
    QCOMPARE(last().headers.value("authorization"), QByteArray("Bearer token-bob-42"));

    // A URL outside the API never carries the token.
    waitFailure(api.get(m_server.baseUrl() + QStringLiteral("/uploads/none")));
    QCOMPARE(last().path, QStringLiteral("/uploads/none"));
    QVERIFY(!last().headers.contains("authorization"));
}

void ApiClientTest::bodyEncodings()
{
    ApiClient &api = ApiClient::instance();
    signIn(7, QStringLiteral("token-alice-7"));
    const QString tricky = QStringLiteral("C++ & 霁讯 = a+b 100%");

    // An object without options goes as JSON, members in order.
    Json obj;
    obj["z"] = json::toStd(tricky);
    obj["a"] = 1234567890123LL;
    QCoro::waitFor(api.post(QStringLiteral("/test/echo"), obj));
    QVERIFY(last().headers.value("content-type").startsWith("application/json"));
    QCOMPARE(last().body, json::dump(obj));

    // Form options: every field percent-encoded, "+" included.
    QCoro::waitFor(api.post(QStringLiteral("/test/echo"), Json{{"groupId", 3001}, {"name", json::toStd(tricky)}},
                            RequestOptions::form()));
    QVERIFY(last().headers.value("content-type").startsWith("application/x-www-form-urlencoded"));
    HttpRequest asServer;
    asServer.body = last().body;
    QCOMPARE(asServer.form().value(QStringLiteral("name")), tricky);
    QCOMPARE(asServer.form().value(QStringLiteral("groupId")), QStringLiteral("3001"));
    QVERIFY(!last().body.contains('+'));

    // Multipart: text fields and a file with its own name.
    FormData form;
    form.add(QStringLiteral("type"), tricky);
    form.addBytes(QStringLiteral("file"), QByteArray("\x89PNG\r\n\x00\x01", 8), QStringLiteral("图.png"), "image/png");
    QCoro::waitFor(api.post(QStringLiteral("/test/echo"), form));
    QVERIFY(last().headers.value("content-type").startsWith("multipart/form-data; boundary="));
    asServer.headers = last().headers;
    asServer.body = last().body;
    const auto parts = asServer.multipart();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(QString::fromUtf8(parts[0].data), tricky);
    QCOMPARE(parts[1].fileName, QStringLiteral("图.png"));
    QCOMPARE(parts[1].data, QByteArray("\x89PNG\r\n\x00\x01", 8));

    // Query parameters are encoded too.
    QCoro::waitFor(api.get(QStringLiteral("/group/info"), {{QStringLiteral("groupId"), QStringLiteral("3001")},
                                                            {QStringLiteral("q"), tricky}}));
    QCOMPARE(QUrlQuery(QString::fromUtf8(last().query)).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), tricky);
}

void ApiClientTest::uploadMedia_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected"); // "-" for none; "{base}" is the server origin
    QTest::newRow("relative url") << QByteArray(R"({"code":200,"data":{"success":true,"url":"/uploads/x.png"}})") << 200
                                  << "{base}/uploads/x.png";
    QTest::newRow("absolute url") << QByteArray(R"({"code":200,"data":{"success":true,"url":"https://cdn.example.cn/a.png"}})")
                                  << 200 << "https://cdn.example.cn/a.png";
    QTest::newRow("not success") << QByteArray(R"({"code":200,"data":{"success":false,"url":"/uploads/x.png"}})") << 200 << "-";
    QTest::newRow("empty url") << QByteArray(R"({"code":200,"data":{"success":true,"url":""}})") << 200 << "-";
    QTest::newRow("no data") << QByteArray(R"({"code":200})") << 200 << "-";
    QTest::newRow("envelope error") << QByteArray(R"({"code":500,"message":"存储失败"})") << 200 << "-";
    QTest::newRow("http 500") << QByteArray(R"({"code":500})") << 500 << "-";
    QTest::newRow("http 201") << QByteArray(R"({"code":200,"data":{"success":true,"url":"/u"}})") << 201 << "-";
    QTest::newRow("not json") << QByteArray("<html>") << 200 << "-";
}

void ApiClientTest::uploadMedia()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, expected);
    signIn(7, QStringLiteral("token-alice-7"));
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("avatar bytes");
    file.flush();
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/upload/direct"), HttpReply::raw(status, reply));
    testsupport::LogCapture log;
    const auto url = QCoro::waitFor(ApiClient::instance().uploadMedia(file.fileName(), QStringLiteral("avatar")));
    if (expected == QLatin1String("-"))
        QVERIFY(!url.has_value());
    else
        QCOMPARE(url.value_or(QString()), QString(expected).replace(QStringLiteral("{base}"), m_server.baseUrl()));
    QVERIFY(!log.contains(QStringLiteral("token-alice-7")));
}

void ApiClientTest::uploadStoresAndServesFile()
{
    signIn(7, QStringLiteral("token-alice-7"));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/photo-XXXXXX.png"));
    QVERIFY(file.open());
    const QByteArray bytes("\x89PNG\r\n\x1a\nfake image", 18);
    file.write(bytes);
    file.flush();
    const auto url = QCoro::waitFor(ApiClient::instance().uploadMedia(file.fileName(), QStringLiteral("image")));
    QVERIFY(url.has_value());
    QVERIFY(url->startsWith(m_server.baseUrl() + QStringLiteral("/uploads/")));
    HttpRequest asServer;
    asServer.headers = last().headers;
    asServer.body = last().body;
    QCOMPARE(asServer.param(QStringLiteral("type")), QStringLiteral("image"));

    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(*url))));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->readAll(), bytes);
}

void ApiClientTest::errorStatusRaises()
{
    signIn(7, QStringLiteral("token-alice-7"));
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"),
                        HttpReply::raw(500, R"({"code":500,"message":"服务器错误"})"));
    testsupport::LogCapture log;
    const auto e = waitFailure(
        ApiClient::instance().get(QStringLiteral("/friend/list"), {{QStringLiteral("sig"), QStringLiteral("secret")}}));
    QVERIFY2(e.has_value(), "a 500 reply must raise");
    QCOMPARE(e->status(), 500);
    QCOMPARE(e->kind(), ApiError::Kind::Status);
    // The error text names the path, never the query.
    QVERIFY(!QString::fromUtf8(e->what()).contains(QStringLiteral("secret")));

    // A refused connection raises too.
    const QString saved = ServerConfig::baseUrl;
    ServerConfig::baseUrl = QStringLiteral("http://127.0.0.1:1");
    const auto refused = waitFailure(ApiClient::instance().get(QStringLiteral("/friend/list")));
    QVERIFY(refused.has_value());
    QCOMPARE(refused->kind(), ApiError::Kind::Transport);
    ServerConfig::baseUrl = saved;
}

void ApiClientTest::timeoutCallerStartsAnotherRequest()
{
    HeldServer held;
    QVERIFY(held.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1/api").arg(held.serverPort());
    apiclient::setConnectTimeoutMs(300);
    // Qt opens six connections to one host: six unanswered requests take them all.
    std::vector<QCoro::Task<std::optional<ApiError>>> blockers;
    for (int i = 0; i < 6; ++i)
        blockers.push_back(failureOf(ApiClient::instance().get(base + QStringLiteral("/block"))));
    QTRY_COMPARE(held.paths.count(QStringLiteral("/api/block")), 6);

    // The next request never gets a connection and times out. Its caller goes on at once,
    // but not from inside Qt: abort() emits finished() before it is done with the reply.
    auto state = std::make_shared<TimeoutCaller>();
    auto caller = nextAfterTimeout(base + QStringLiteral("/late"), base + QStringLiteral("/next"), state);
    QTRY_VERIFY_WITH_TIMEOUT(state->timedOut, 5000);
    QVERIFY(!state->resumedInsideFinished);
    apiclient::setConnectTimeoutMs(0);
    held.answerAll();
    QCOMPARE(QCoro::waitFor(std::move(caller)), 200);
    for (auto &b : blockers)
        QVERIFY(!QCoro::waitFor(std::move(b)).has_value());
    // The request that timed out was dropped, not sent once a connection came free.
    QTest::qWait(300);
    QVERIFY2(!held.paths.contains(QStringLiteral("/api/late")), qPrintable(held.paths.join(u' ')));
    QCOMPARE(held.paths.count(QStringLiteral("/api/next")), 1);
}

void ApiClientTest::redirectsKeepTheTokenInTheApi_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("page");        // the redirect brings an HTML page of its own
    QTest::addColumn<QString>("outcome");  // "VERB path bytes" of the request that was answered, or the failure
    const QString friends = QStringLiteral("GET /api/friend/list 0");
    QTest::newRow("within the API") << QByteArray("GET") << 302 << "/api/friend/list" << false << friends;
    QTest::newRow("with a page") << QByteArray("GET") << 302 << "/api/friend/list" << true << friends;
    QTest::newRow("relative Location") << QByteArray("GET") << 301 << "../friend/list" << true << friends;
    QTest::newRow("303 after a POST") << QByteArray("POST") << 303 << "/api/friend/list" << true << friends;
    QTest::newRow("302 after a PUT") << QByteArray("PUT") << 302 << "/api/friend/list" << true << friends;
    QTest::newRow("307 after a POST") << QByteArray("POST") << 307 << "/api/test/echo" << true << "POST /api/test/echo 7";
    QTest::newRow("308 after a PUT") << QByteArray("PUT") << 308 << "/api/test/echo" << true << "PUT /api/test/echo 7";
    QTest::newRow("a loop") << QByteArray("GET") << 302 << "/api/test/loop" << true
                            << QStringLiteral("网络错误 %1: /test/moved").arg(int(QNetworkReply::TooManyRedirectsError));
    const QString refused = QStringLiteral("重定向被拒绝: /test/moved");
    QTest::newRow("same origin, outside the API") << QByteArray("GET") << 302 << "/uploads/a.png" << false << refused;
    QTest::newRow("another origin") << QByteArray("GET") << 302 << "http://localhost:%1/api/friend/list" << false << refused;
    QTest::newRow("another scheme") << QByteArray("GET") << 302 << "https://127.0.0.1:%1/api/friend/list" << false << refused;
    QTest::newRow("refused after a hop") << QByteArray("GET") << 302 << "/api/test/outside" << true << refused;
}

void ApiClientTest::redirectsKeepTheTokenInTheApi()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(bool, page);
    QFETCH(QString, outcome);
    signIn(7, QStringLiteral("token-alice-7"));
    ApiClient &api = ApiClient::instance();
    const QString moved = QStringLiteral("/api/test/moved");
    // A redirect's page now and then cost the answer its body: many tries show it.
    const int tries = page ? 40 : 1;
    for (int i = 0; i < tries; ++i) {
        m_server.clearLogs();
        m_server.queueReply(QString::fromLatin1(verb), moved,
                            HttpReply::redirect(status, QString(location).replace(QStringLiteral("%1"), QString::number(m_server.port())).toUtf8(), page));
        const Json sent{{"a", 1}};
        const auto [answer, failure] = QCoro::waitFor(settle(verb == "POST"  ? api.post(QStringLiteral("/test/moved"), sent)
                                                             : verb == "PUT" ? api.put(QStringLiteral("/test/moved"), sent)
                                                                             : api.get(QStringLiteral("/test/moved"))));
        QVERIFY(!m_server.requests().isEmpty());
        const LoggedRequest &answered = m_server.requests().last();
        const QString got = failure ? QString::fromUtf8(failure->what())
                                    : QStringLiteral("%1 %2 %3").arg(answered.method, answered.path).arg(answered.size);
        QCOMPARE(got, outcome);
        if (!failure) {
            QVERIFY2(answer->isOk(), answer->body.dump().c_str());
            if (answered.path == QLatin1String("/api/friend/list"))
                QCOMPARE(answer->data().size(), size_t(2));
        }
        // Whatever was requested after the redirect, the token went only to the API.
        for (const LoggedRequest &r : m_server.requests())
            QCOMPARE(r.headers.contains("authorization"), r.path.startsWith(QLatin1String("/api/")));
        if (outcome.startsWith(QStringLiteral("重定向")))
            for (const LoggedRequest &r : m_server.requests())
                QVERIFY2(r.path.startsWith(QLatin1String("/api/test/")), qPrintable(r.path));
    }
}

void ApiClientTest::laterHopsKeepTimeoutAndCancel_data()
{
    QTest::addColumn<bool>("cancel"); // else the call's short time-out ends it
    QTest::newRow("cancelled") << true;
    QTest::newRow("timed out") << false;
}

void ApiClientTest::laterHopsKeepTimeoutAndCancel()
{
    QFETCH(bool, cancel);
    signIn(7, QStringLiteral("token-alice-7"));
    // The second hop sends a few bytes, then nothing until the test lets it go on.
    const auto hold = std::make_shared<bool>(true);
    auto release = qScopeGuard([hold] { *hold = false; });
    m_server.route(QStringLiteral("POST"), QStringLiteral("/api/test/held"), [hold](const HttpRequest &) {
        return streamedReply({1000, true, 200, 10, 0, 0, hold, 10});
    });
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/test/moved"),
                        HttpReply::redirect(307, "/api/test/held", true));
    ApiCancelToken token;
    FormData form;
    form.add(QStringLiteral("a"), QStringLiteral("1"));
    RequestOptions quick;
    quick.receiveTimeoutMs = 300;
    auto call = cancel ? ApiClient::instance().rawPost(QStringLiteral("/test/moved"), form, {}, &token)
                       : ApiClient::instance().post(QStringLiteral("/test/moved"), form, quick);
    if (cancel) {
        QTRY_VERIFY(!m_server.requests().isEmpty() && m_server.requests().last().path == QLatin1String("/api/test/held"));
        token.cancel();
    }
    const auto failure = waitFailure(std::move(call));
    QVERIFY(failure);
    QCOMPARE(int(failure->kind()), int(cancel ? ApiError::Kind::Cancelled : ApiError::Kind::Timeout));
    // The body went along to the second hop.
    const LoggedRequest &held = m_server.requests().last();
    QCOMPARE(held.path, QStringLiteral("/api/test/held"));
    QVERIFY2(held.body.contains("name=\"a\"\r\n\r\n1\r\n"), held.body.constData());
}

void ApiClientTest::replyParsedOffTheUiThread()
{
    signIn(7, QStringLiteral("token-alice-7"));
    const QByteArray body = numbersReply();
    // What the parse costs this thread, measured here, the value dropped afterwards.
    std::optional<Json> direct;
    const double parseMs = testsupport::cpuMsOf([&] { direct = json::parse(body); });
    QVERIFY(direct && (*direct)["data"].size() == 3'000'001);
    direct.reset();

    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), HttpReply::raw(200, body));
    ApiResponse r;
    const double spentMs =
        testsupport::cpuMsOf([&] { r = QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/friend/list"))); });
    QVERIFY(r.isOk());
    QCOMPARE(r.data().size(), size_t(3'000'001));
    // Sending and taking in the body is this thread's share; the parse is not.
    QVERIFY2(spentMs < parseMs / 2,
             qPrintable(QStringLiteral("call %1 ms on this thread, parse alone %2 ms").arg(spentMs).arg(parseMs)));
}

void ApiClientTest::callersResumeInTheOrderRepliesFinished()
{
    ManualServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1/api").arg(server.serverPort());
    auto order = std::make_shared<QStringList>();
    auto longer = callInto(base + QStringLiteral("/long"), QStringLiteral("long"), order);
    auto shorter = callInto(base + QStringLiteral("/short"), QStringLiteral("short"), order);
    QTRY_VERIFY(server.holds(QStringLiteral("/api/long")) && server.holds(QStringLiteral("/api/short")));
    // The long reply finishes first, and is still being parsed when the short one finishes.
    const quint64 finished = replybody::Turns::instance().taken();
    server.answer(QStringLiteral("/api/long"), numbersReply());
    QTRY_VERIFY(replybody::Turns::instance().taken() > finished);
    server.answer(QStringLiteral("/api/short"), R"({"code":200})");
    QCoro::waitFor(std::move(shorter));
    QCoro::waitFor(std::move(longer));
    QCOMPARE(*order, (QStringList{QStringLiteral("long"), QStringLiteral("short")}));
}

void ApiClientTest::hostileBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parsed");
    const auto nested = [](int depth) {
        return "{\"code\":200,\"data\":" + QByteArray("[").repeated(depth) + QByteArray("]").repeated(depth) + "}";
    };
    QTest::newRow("at the depth bound") << nested(json::kMaxDepth - 1) << true;
    QTest::newRow("past the depth bound") << nested(json::kMaxDepth) << false;
    QTest::newRow("nested 1 000 000 deep") << nested(1'000'000) << false;
    QTest::newRow("cut off") << QByteArray(R"({"code":200,"data":[1,2)") << false;
    QTest::newRow("a NUL inside") << QByteArray("{\"code\":200}\0", 13) << false;
    QTest::newRow("not JSON") << QByteArray("<html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void ApiClientTest::hostileBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, parsed);
    signIn(7, QStringLiteral("token-alice-7"));
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), HttpReply::raw(200, body));
    const ApiResponse r = QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/friend/list")));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.isOk(), parsed);
    QCOMPARE(r.body.is_null(), !parsed);
}

void ApiClientTest::largeReplyTakenInAsItArrives()
{
    // A body just under the limit, arriving in pieces: taken in whole when the reply
    // finished, it held the window in one turn for tens of milliseconds. It is taken in
    // piece by piece as it arrives, none much larger than what the network thread holds
    // (it reads a chunk of the socket past its limit now and then).
    signIn(7, QStringLiteral("token-alice-7"));
    constexpr qint64 size = ApiClient::kMaxReplyBytes - 1024 * 1024;
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), streamedReply({size, true}));
    testsupport::TurnProbe probe;
    const ApiResponse r = QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/friend/list")));
    QCOMPARE(r.status, 200);
    const replybody::Pieces pieces = replybody::lastPieces();
    QVERIFY2(pieces.largest <= 2 * ApiClient::kReadPieceBytes, qPrintable(QString::number(pieces.largest)));
    QVERIFY2(pieces.count >= size / (2 * ApiClient::kReadPieceBytes), qPrintable(QString::number(pieces.count)));
    // The pieces above are what tells; a turn's CPU time on a busy virtual machine also
    // counts time the host gave to others (12 ms at a time seen), so the bound is the
    // suite's usual one.
    JIXUN_VERIFY_TURNS(probe, 50);
}

void ApiClientTest::oversizedReplyFails_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("announced length") << true;
    QTest::newRow("no length") << false;
}

void ApiClientTest::oversizedReplyFails()
{
    QFETCH(bool, announced);
    signIn(7, QStringLiteral("token-alice-7"));
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/list"),
                        streamedReply({ApiClient::kMaxReplyBytes + 1024 * 1024, announced}));
    const auto e = waitFailure(ApiClient::instance().get(QStringLiteral("/friend/list")));
    QVERIFY(e.has_value());
    QCOMPARE(e->kind(), ApiError::Kind::Transport);
    // The next call is served as usual.
    QVERIFY(QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/friend/list"))).isOk());
}

void ApiClientTest::tricklingReplyEnds_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("a call") << false;
    QTest::newRow("an upload's answer") << true;
}

// A reply that brings a byte now and then restarts the transfer time-out with each one:
// its deadline ends it, as a network error, and the next call goes as usual.
void ApiClientTest::tricklingReplyEnds()
{
    QFETCH(bool, upload);
    signIn(7, QStringLiteral("token-alice-7"));
    // The program's own deadline, as every reply's timer reads it (shortened here only).
    QCOMPARE(apiclient::replyDeadlineMs(), 60000);
    apiclient::setReplyDeadlineMs(1000);
    const auto restore = qScopeGuard([] {
        apiclient::setReplyDeadlineMs(0);
        QCOMPARE(apiclient::replyDeadlineMs(), 60000);
    });
    StreamedBody trickle;
    trickle.size = 100000; // some three hours at this pace
    trickle.chunkBytes = 1;
    trickle.pauseMs = 100;
    m_server.queueReply(upload ? QStringLiteral("POST") : QStringLiteral("GET"), QStringLiteral("/api/test/trickle"),
                        streamedReply(trickle));
    FormData form;
    form.addBytes(QStringLiteral("file"), testsupport::patternBytes(512 * 1024), QStringLiteral("a.bin"));
    auto call = upload ? ApiClient::instance().rawPost(QStringLiteral("/test/trickle"), form)
                       : ApiClient::instance().get(QStringLiteral("/test/trickle"));
    std::optional<std::pair<std::optional<ApiResponse>, std::optional<ApiError>>> outcome;
    auto waiting = [](QCoro::Task<ApiResponse> c, decltype(outcome) *out) -> QCoro::Task<void> {
        *out = co_await settle(std::move(c));
    }(std::move(call), &outcome);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QVERIFY(!outcome->first);
    QCOMPARE(outcome->second->kind(), ApiError::Kind::Transport);
    QVERIFY2(QString::fromUtf8(outcome->second->what()).startsWith(QStringLiteral("网络错误")), outcome->second->what());
    QVERIFY(QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/friend/list"))).isOk());
}

void ApiClientTest::resolveAvatar_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isAsset");
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString() << true << "assets/avatar_default.png";
    QTest::newRow("absolute") << "https://cdn.example.cn/a.png" << false << "https://cdn.example.cn/a.png";
    QTest::newRow("plain http") << "http://cdn.example.cn/a.png" << false << "http://cdn.example.cn/a.png";
    QTest::newRow("relative") << "/uploads/a.png" << false << "{base}/api/uploads/a.png";
}

void ApiClientTest::resolveAvatar()
{
    QFETCH(QString, path);
    QFETCH(bool, isAsset);
    QFETCH(QString, value);
    const AvatarSource src = ApiClient::resolveAvatar(path);
    QCOMPARE(src.kind == AvatarSource::Kind::Asset, isAsset);
    QCOMPARE(src.value, value.replace(QStringLiteral("{base}"), m_server.baseUrl()));
}

JIXUN_TEST_MAIN(ApiClientTest)
#include "api_client_test.moc"
