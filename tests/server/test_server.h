#pragma once
// A local stand-in for the messaging server: the HTTP API under "/api" and the
// WebSocket on "/ws", on one loopback port. Used by the integration tests and the demo.
#include "utils/json.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;
class QImage;
class QWebSocket;

struct MultipartPart {
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

struct HttpRequest {
    QString method; // "GET", "POST", ...
    QString path;   // without the query, e.g. "/api/scan/qrcode"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    qint64 uid = 0; // the user of a valid bearer token, else 0

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    std::optional<Json> json() const { return json::parse(body); }
    // Fields of an application/x-www-form-urlencoded body (values fully decoded).
    QMap<QString, QString> form() const;
    // Parts of a multipart/form-data body.
    QList<MultipartPart> multipart() const;
    // A value from the query, the form or the JSON body, whichever has it.
    QString param(const QString &key) const;
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    // When set, writes the whole answer to the socket itself (see streamed_replies.h).
    std::function<void(QTcpSocket *)> writer;

    static HttpReply ok(const Json &data = nullptr);
    static HttpReply fail(int code, const QString &message, int httpStatus = 200);
    static HttpReply raw(int status, QByteArray body, QByteArray contentType = "application/json");
    // A 3xx to `location`; with `page`, the short HTML page most servers send along.
    static HttpReply redirect(int status, QByteArray location, bool page = false);
    // A file as object stores serve it: "Accept-Ranges: bytes", the whole file (200) or the
    // one byte range asked with "Range" (206, "Content-Range"), 416 for a range past the
    // end. `ranges` false answers every request with the whole file and no range headers.
    static HttpReply file(const HttpRequest &req, const QByteArray &bytes, QByteArray contentType, bool ranges = true);
};

// One request as the server logged it. The body is kept only while bodies are logged
// (setLogBodies, or JIXUN_TESTSERVER_LOG_BODIES=1): uploads would otherwise keep every
// byte sent to the server in memory.
struct LoggedRequest {
    QString method;
    QString path;
    QByteArray query;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    qint64 size = 0;  // bytes of the body, logged or not
    int status = 0;   // HTTP status of the answer; 0 while none was given
};

struct LoggedFrame {
    qint64 uid = 0; // 0 before AUTH
    Json frame;
    QByteArray raw;
};

class TestServer;
class RtcRelay;

// One WebSocket client of the server.
struct WsConn {
    TestServer *server = nullptr;
    QWebSocket *socket = nullptr;
    qint64 uid = 0; // set by AUTH
    bool authed = false;
    QString device; // demo mode: the device the user signed in from last, set by AUTH
    void send(const Json &frame);
};

class TestServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using HttpHandler = std::function<HttpReply(const HttpRequest &)>;
    using WsHandler = std::function<void(WsConn &, const Json &frame)>;

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    // Loads the fixture (users, friendships, groups, ...) and listens on 127.0.0.1.
    // Returns the port (0 on failure).
    quint16 start(const Json &fixture, quint16 port = 0);
    quint16 port() const { return m_port; }
    QString baseUrl() const;
    QString wsUrl() const;

    // The server's state, as loaded from the fixture and changed by requests.
    Json &state() { return m_state; }
    bool demo() const { return m_demo; }
    // The voice channel relay (UDP on 127.0.0.1), started with the server.
    RtcRelay &relay() { return *m_relay; }
    void setDemo(bool demo) { m_demo = demo; }

    // Routes; a path that ends in "*" matches by prefix. Routing the same method and path
    // again replaces the earlier handler.
    void route(const QString &method, const QString &path, HttpHandler handler);
    void onFrame(const QString &type, WsHandler handler);

    // Users.
    Json *userById(qint64 uid);
    Json *userByToken(const QString &token);
    Json *userByName(const QString &name);
    Json publicUser(qint64 uid);
    // Groups of the fixture ("groupId", "members", "admins", ...).
    Json *groupById(qint64 groupId);
    qint64 nextId();

    // Test controls.
    void pushFrame(qint64 uid, const Json &frame); // to every socket of the user
    void pushRaw(qint64 uid, const QByteArray &text);
    void dropSockets(qint64 uid);                 // closes the user's sockets
    // Answer nothing, on HTTP and WS. HTTP requests that arrive meanwhile are held open; when
    // the server speaks again they are answered as they would have been, unless dropped first.
    void setSilent(bool silent);
    bool silent() const { return m_silent; }
    // The same for HTTP requests of one path alone (as logged, "/api/group/list"): held open
    // until the path is released, then answered as they would have been.
    void holdPath(const QString &path) { m_heldPaths.insert(path); }
    void releasePath(const QString &path);
    void dropHeld() { m_held.clear(); } // the held requests are never answered (left open)
    int heldCount() const { return int(m_held.size()); }
    int socketCount(qint64 uid) const;
    QList<WsConn *> connections(qint64 uid) const;
    const QList<LoggedRequest> &requests() const { return m_requests; }
    const QList<LoggedFrame> &frames() const { return m_frames; }
    QList<LoggedFrame> framesOfType(const QString &type) const;
    void clearLogs();
    // Whether requests() keeps bodies (off unless JIXUN_TESTSERVER_LOG_BODIES is set).
    void setLogBodies(bool on) { m_logBodies = on; }
    bool logBodies() const { return m_logBodies; }
    // Overrides the next replies of a route: each call of the route pops one.
    void queueReply(const QString &method, const QString &path, HttpReply reply);

signals:
    void requestLogged(const QString &method, const QString &path);
    void frameReceived(qint64 uid, const QString &type);
    void socketConnected();
    void socketClosed(qint64 uid);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void onWebSocket();
    void onText(WsConn *conn, const QString &text);
    HttpReply dispatch(const HttpRequest &req);
    void answer(QTcpSocket *socket, const HttpReply &reply, const QHttpServerRequest *request, bool head);
    bool holds(const QString &path) const { return m_silent || m_heldPaths.contains(path); }
    void answerHeld();

    struct HeldRequest {
        HttpRequest request;
        QPointer<QTcpSocket> socket;
    };

    struct Route {
        QString method;
        QString path;
        bool prefix = false;
        HttpHandler handler;
    };
    std::vector<Route> m_routes;
    QHash<QString, WsHandler> m_frameHandlers;
    QMap<QString, QList<HttpReply>> m_queued;
    std::vector<std::unique_ptr<WsConn>> m_conns;
    QList<LoggedRequest> m_requests;
    std::vector<HeldRequest> m_held;
    QSet<QString> m_heldPaths;
    QList<LoggedFrame> m_frames;
    Json m_state;
    quint16 m_port = 0;
    bool m_silent = false;
    bool m_demo = false;
    bool m_logBodies = false;
    qint64 m_nextId = 0;
    RtcRelay *m_relay = nullptr;
};

// Each feature's routes and frame handlers live in their own file.
void registerCoreRoutes(TestServer &server);
void registerScanRoutes(TestServer &server);
// QR sign-in controls: move a code along as the phone would, expire it, or read the newest id.
void setScanStatus(TestServer &server, const QString &qrId, const QString &status);
void confirmScan(TestServer &server, const QString &qrId, qint64 uid);
void expireScan(TestServer &server, const QString &qrId);
QString latestScanId(TestServer &server);
// The PNG of a QR code holding `text` (what "/scan/qrcode" hands out).
QByteArray scanQrPng(const QString &text);
// Demo mode: false keeps desktop codes waiting for a real phone instead of confirming them.
void setDemoSelfConfirm(TestServer &server, bool on);
void registerMobileAuthRoutes(TestServer &server);
void registerAuthRoutes(TestServer &server);
void registerGroupRoutes(TestServer &server);
void registerUploadRoutes(TestServer &server);
void registerMultipartRoutes(TestServer &server);
// Multipart upload controls: the next `times` uploads of that part number fail with HTTP
// 500; the file an object was assembled into ("" until completed); aborts received.
void failMultipartPart(TestServer &server, int partNumber, int times);
QString multipartObjectFile(TestServer &server, const QString &objectName);
QList<QPair<QString, QString>> multipartAborts(TestServer &server);
void registerWsRoutes(TestServer &server);
void registerFriendGroupRoutes(TestServer &server);
void registerAccountRoutes(TestServer &server);
void registerCallRoutes(TestServer &server);
// Media under "/media/<name>" (built in: photo.png, clip.mp4, clip-cover.jpg, voice.m4a,
// report.pdf, sticker.gif), with HEAD and byte ranges; "/media/drop/<name>" sends half of the
// body and closes the connection.
void registerMediaRoutes(TestServer &server);
// `ranges` false serves the file as a server without range support does (always 200, whole).
void putMedia(TestServer &server, const QString &name, const QByteArray &bytes,
              const QByteArray &contentType = "application/octet-stream", bool ranges = true);
// The size of a media file (a built-in one is made first); 0 for none.
qint64 mediaSize(TestServer &server, const QString &name);
// Serves `bytes` at `path` (e.g. "/downloads/setup.exe") without authorisation.
void putDownload(TestServer &server, const QString &path, const QByteArray &bytes);
// The built-in sticker catalogue's files: "/im/sticker/<pack>/<name>.webp", small animated WebP.
void registerStickerRoutes(TestServer &server);
void registerAllRoutes(TestServer &server);
// Demo mode: the fixture's stored messages for a user whose link was just authenticated.
void deliverDemoHistory(TestServer &server, WsConn &conn);
// Demo mode: the device a user signed in from last; the stored messages go once to each.
void rememberDemoDevice(TestServer &server, qint64 uid, const QString &deviceId);
// True the first time `entry` is put in the named list of devices already served (kept
// across runs with the demo deliveries), false ever after.
bool firstDemoServing(TestServer &server, const char *list, const std::string &entry);
// System notices: "/media/" pictures; a SYSTEM_GLOBAL push ({title, content, images,
// timestamp}) to one user, or to every user for uid 0; in demo mode a device's first
// sign-in gets the demo notices on its next authenticated link.
// Demo mode: the device the user signed in from last ("" when none is known).
QString lastDemoDevice(TestServer &server, qint64 uid);
// Demo mode, offline messages: a device that signed in is known; a message frame for `uid`
// is kept for each known device of the user without an open link; a link that authenticates
// is handed what was kept for its device, once.
void noteDemoDevice(TestServer &server, qint64 uid, const QString &deviceId);
void keepForAbsentDevices(TestServer &server, qint64 uid, const Json &frame);
void handOfflineMessages(TestServer &server, WsConn &conn);
void registerNoticeRoutes(TestServer &server);
void pushSystemNotice(TestServer &server, const Json &notice, qint64 uid = 0);
void noteDemoSignIn(TestServer &server, qint64 uid, const QString &deviceId);
void deliverDemoNotices(TestServer &server, WsConn &conn);

// An "ERROR" frame as the server sends it: {"error": code, "reason", "toast"} (empty
// texts left out).
Json makeErrorFrame(const QString &code, const QString &reason = {}, const QString &toast = {});
// The one-to-one conversation id of two users: min × 100000000 + max.
qint64 privateConvId(qint64 a, qint64 b);
// A message id as clients make them: time, uid and a sequence.
QString makeMsgId(qint64 uid);
// A picture encoded as `format` ("PNG", "JPEG", ...) for a reply body.
QByteArray encodeImage(const QImage &image, const char *format = "PNG", int quality = -1);

// Loads a fixture file (JSON); throws std::runtime_error when it cannot be read.
Json loadFixture(const QString &path);
