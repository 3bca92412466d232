/*
 * Answers HTTP requests and WebSocket frames on one loopback port from a JSON state, and lets
 * tests control when and how the answers come. An HTTP request becomes an HttpRequest, is logged,
 * and is then either held or sent through dispatch, which picks a queued reply or a route's
 * handler; answer writes the resulting HttpReply to the socket. Clients of "/ws" stay in m_conns
 * until they disconnect, and onText logs their frames before it looks for a handler by type.
 * Handlers share m_state, which start replaces, so changes made to it earlier are lost.
 */
#include "test_server.h"

#include "rtc_relay.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QWebSocket>
#include <stdexcept>

namespace {

// The plus signs must go before the percent decoding: "a+b%2Bc" becomes "a b%2Bc" and then "a
// b+c". In the other order the encoded plus would turn into a space too.
QString formDecode(QByteArray s)
{
    s.replace('+', ' ');
    return QUrl::fromPercentEncoding(s);
}

QString methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

} // namespace

// A field without "=" gets a null string as its value, and when a name is repeated the last value
// wins, because insert replaces the earlier entry.
QMap<QString, QString> HttpRequest::form() const
{
    QMap<QString, QString> out;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        if (eq < 0)
            out.insert(formDecode(pair), QString());
        else
            out.insert(formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1)));
    }
    return out;
}

// Walks from delimiter to delimiter, where a delimiter is "--" plus the boundary of the
// Content-Type header. A delimiter followed by another "--" ends the body. A part without a blank
// line after its headers, or without a delimiter after its data, stops the parsing, and the parts
// found so far are returned.
QList<MultipartPart> HttpRequest::multipart() const
{
    QList<MultipartPart> parts;
    const QByteArray ct = header("content-type");
    const int bi = ct.indexOf("boundary=");
    if (bi < 0)
        return parts;
    QByteArray boundary = ct.mid(bi + 9);
    if (const int semi = boundary.indexOf(';'); semi >= 0)
        boundary = boundary.left(semi);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delim = "--" + boundary;
    qsizetype pos = body.indexOf(delim);
    while (pos >= 0) {
        pos += delim.size();
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        const QByteArray head = body.mid(pos, headerEnd - pos);
        // The line break in front of a delimiter belongs to the delimiter, not to the data, so it
        // is part of the search. The data therefore keeps its own trailing line breaks, and pos
        // skips these two bytes before the next round.
        const qsizetype next = body.indexOf("\r\n" + delim, headerEnd + 4);
        if (next < 0)
            break;
        MultipartPart part;
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                auto grab = [&](const QByteArray &key) -> QString {
                    const qsizetype k = l.indexOf(key + "=\"");
                    if (k < 0)
                        return {};
                    const qsizetype start = k + key.size() + 2;
                    const qsizetype end = l.indexOf('"', start);
                    return QString::fromUtf8(l.mid(start, end - start));
                };
                part.name = grab("name");
                part.fileName = grab("filename");
            } else if (l.toLower().startsWith("content-type:")) {
                part.contentType = l.mid(13).trimmed();
            }
        }
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

// The query wins, even with an empty value. After that the content type decides: a form or
// multipart body is the last place looked at, and JSON is tried only for other types. JSON values
// that are not strings come back as their JSON text, so the number 12 gives "12". File parts are
// skipped, since their data is not a field value.
QString HttpRequest::param(const QString &key) const
{
    if (query.hasQueryItem(key))
        return query.queryItemValue(key, QUrl::FullyDecoded);
    const QByteArray ct = header("content-type");
    if (ct.startsWith("application/x-www-form-urlencoded"))
        return form().value(key);
    if (ct.startsWith("multipart/")) {
        for (const auto &p : multipart())
            if (p.name == key && p.fileName.isEmpty())
                return QString::fromUtf8(p.data);
        return {};
    }
    if (auto j = json(); j && j->is_object() && j->contains(json::toStd(key))) {
        const Json &v = (*j)[json::toStd(key)];
        if (v.is_string())
            return json::toQString(v.get<std::string>());
        return json::toQString(v.dump());
    }
    return {};
}

HttpReply HttpReply::ok(const Json &data)
{
    Json env;
    env["code"] = 200;
    env["message"] = "success";
    env["data"] = data;
    return raw(200, json::dump(env));
}

// The code in the envelope and the HTTP status are independent: with the default status an error
// still travels as HTTP 200, and the client has to read "code" to see it.
HttpReply HttpReply::fail(int code, const QString &message, int httpStatus)
{
    Json env;
    env["code"] = code;
    env["message"] = json::toStd(message);
    env["data"] = nullptr;
    return raw(httpStatus, json::dump(env));
}

HttpReply HttpReply::raw(int status, QByteArray body, QByteArray contentType)
{
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

HttpReply HttpReply::redirect(int status, QByteArray location, bool page)
{
    HttpReply r = raw(status, page ? QByteArray("<html><head><title>Moved</title></head><body><h1>Moved</h1>"
                                                 "<p>The document has moved <a href=\"")
                                         + location + "\">here</a>.</p></body></html>\n"
                                   : QByteArray(),
                      page ? "text/html; charset=utf-8" : "text/plain");
    r.extraHeaders.append({QByteArray("Location"), std::move(location)});
    return r;
}

// With 10 bytes, "bytes=2-50" is cut to 2-9, "bytes=-3" gives 7-9, and "bytes=12-" gives 416. An
// empty file has no first byte to send, so a well-formed range on it gives 416 as well.
HttpReply HttpReply::file(const HttpRequest &req, const QByteArray &bytes, QByteArray contentType, bool ranges)
{
    const auto header = [](const char *name, const QByteArray &value) { return qMakePair(QByteArray(name), value); };
    HttpReply whole = raw(200, bytes, contentType);
    if (!ranges)
        return whole;
    whole.extraHeaders.append(header("Accept-Ranges", "bytes"));
    // One range of the forms "a-b", "a-" and "-n"; several ranges or a malformed header
    // are ignored (the whole file), as the standard allows.
    static const QRegularExpression one(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const auto m = one.match(QString::fromLatin1(req.header("range")));
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return whole;
    const qint64 size = bytes.size();
    qint64 first = 0, last = size - 1;
    bool okFirst = true, okLast = true;
    if (m.captured(1).isEmpty()) { // the last n bytes
        const qint64 n = m.captured(2).toLongLong(&okLast);
        first = qMax<qint64>(0, size - n);
        if (n == 0)
            first = size;
    } else {
        first = m.captured(1).toLongLong(&okFirst);
        if (!m.captured(2).isEmpty())
            last = qMin(last, m.captured(2).toLongLong(&okLast));
    }
    // The pattern lets through digits only, so a failed conversion means a number too large for
    // qint64; the header is then ignored like a malformed one.
    if (!okFirst || !okLast)
        return whole;
    if (first >= size || first > last) {
        HttpReply none = raw(416, QByteArray(), contentType);
        none.extraHeaders.append(header("Accept-Ranges", "bytes"));
        none.extraHeaders.append(header("Content-Range", "bytes */" + QByteArray::number(size)));
        return none;
    }
    HttpReply part = raw(206, bytes.mid(first, last - first + 1), std::move(contentType));
    part.extraHeaders.append(header("Accept-Ranges", "bytes"));
    part.extraHeaders.append(header("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                                        + '/' + QByteArray::number(size)));
    return part;
}

// While the server is silent the frame is dropped, not kept for later as held HTTP requests are.
void WsConn::send(const Json &frame)
{
    if (socket && !server->silent())
        socket->sendTextMessage(json::dumpString(frame));
}

// The built-in routes are registered here, so a route a test adds afterwards for the same method
// and path takes their place.
TestServer::TestServer(QObject *parent)
    : QAbstractHttpServer(parent), m_logBodies(qEnvironmentVariableIntValue("JIXUN_TESTSERVER_LOG_BODIES") != 0),
      m_relay(new RtcRelay(this))
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &TestServer::onWebSocket);
    registerAllRoutes(*this);
}

// The sockets are children of the server and are destroyed by the QObject base, after m_conns is
// gone. Without this, a disconnected signal during that time would run the lambda from onWebSocket
// on a destroyed list.
TestServer::~TestServer()
{
    for (auto &c : m_conns)
        if (c->socket)
            c->socket->disconnect(this);
}

// A fixture that is not an object counts as an empty one, and the first id given out is 1000001.
// The fixture can turn demo mode on but not off, so an earlier setDemo(true) stays. Port 0 lets
// the system choose a free port. A relay that does not start only causes a warning, and the HTTP
// port is still returned.
quint16 TestServer::start(const Json &fixture, quint16 port)
{
    m_state = fixture.is_object() ? fixture : Json::object();
    m_nextId = 1000000;
    if (m_state.contains("demo") && m_state["demo"].is_boolean())
        m_demo = m_demo || m_state["demo"].get<bool>();
    m_port = listen(QHostAddress::LocalHost, port);
    if (m_port && !m_relay->start())
        qWarning("voice relay: no UDP port");
    return m_port;
}

QString TestServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
QString TestServer::wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port); }

qint64 TestServer::nextId() { return ++m_nextId; }

void TestServer::route(const QString &method, const QString &path, HttpHandler handler)
{
    Route r;
    r.method = method;
    r.prefix = path.endsWith(u'*');
    r.path = r.prefix ? path.chopped(1) : path;
    r.handler = std::move(handler);
    // A test's own route for a method and path replaces the built-in one.
    for (Route &existing : m_routes) {
        if (existing.method == r.method && existing.path == r.path && existing.prefix == r.prefix) {
            existing = std::move(r);
            return;
        }
    }
    m_routes.push_back(std::move(r));
}

void TestServer::onFrame(const QString &type, WsHandler handler) { m_frameHandlers.insert(type, std::move(handler)); }

// The pointer leads into m_state itself, so writing through it changes the server's state. Do not
// keep it across changes to the users array, which may move its elements.
Json *TestServer::userById(qint64 uid)
{
    if (!m_state.contains("users"))
        return nullptr;
    for (auto &u : m_state["users"])
        if (json::int64(u, "userId") == uid)
            return &u;
    return nullptr;
}

Json *TestServer::groupById(qint64 groupId)
{
    if (!m_state.contains("groups"))
        return nullptr;
    for (auto &g : m_state["groups"])
        if (json::int64(g, "groupId") == groupId)
            return &g;
    return nullptr;
}

// An empty token is refused up front, so it can't match a user who is stored with an empty one.
Json *TestServer::userByToken(const QString &token)
{
    if (token.isEmpty() || !m_state.contains("users"))
        return nullptr;
    for (auto &u : m_state["users"])
        if (json::str(u, "token") == token)
            return &u;
    return nullptr;
}

// The name may also be the user's phone; the first user in fixture order that matches either is
// taken.
Json *TestServer::userByName(const QString &name)
{
    if (!m_state.contains("users"))
        return nullptr;
    for (auto &u : m_state["users"])
        if (json::str(u, "username") == name || json::str(u, "phone") == name)
            return &u;
    return nullptr;
}

// Works by exclusion: a field added to the users appears in this copy unless it is named here. An
// unknown uid gives an empty object, not null.
Json TestServer::publicUser(qint64 uid)
{
    Json out = Json::object();
    if (Json *u = userById(uid)) {
        for (auto it = u->begin(); it != u->end(); ++it)
            if (it.key() != "token" && it.key() != "password")
                out[it.key()] = it.value();
    }
    return out;
}

bool TestServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A WebSocket upgrade gets no HTTP answer: once this returns true the base class
    // hands the socket to its WebSocket server (newWebSocketConnection).
    for (const auto &h : request.headers())
        if (h.first.compare("upgrade", Qt::CaseInsensitive) == 0 && h.second.compare("websocket", Qt::CaseInsensitive) == 0)
            return true;
    HttpRequest req;
    req.method = methodName(request.method());
    req.path = request.url().path();
    req.query = request.query();
    for (const auto &h : request.headers())
        req.headers.insert(h.first.toLower(), h.second);
    req.body = request.body();
    const QByteArray auth = req.header("authorization");
    if (auth.startsWith("Bearer ")) {
        if (Json *u = userByToken(QString::fromUtf8(auth.mid(7))))
            req.uid = json::int64(*u, "userId");
    }
    // Logged before the hold check, so a test can see a request that is still waiting. The status
    // starts at 0 and is filled in after dispatch.
    m_requests.append({req.method, req.path, request.url().query(QUrl::FullyEncoded).toUtf8(), req.headers,
                       m_logBodies ? req.body : QByteArray(), req.body.size(), 0});
    // An index and not a reference, because a handler run by dispatch may change the list.
    const qsizetype logged = m_requests.size() - 1;
    emit requestLogged(req.method, req.path);

    if (holds(req.path)) {
        m_held.push_back({std::move(req), socket}); // keep the connection open, answer later
        return true;
    }
    const HttpReply reply = dispatch(req);
    // A handler may have cleared the log meanwhile.
    if (logged < m_requests.size() && m_requests[logged].path == req.path)
        m_requests[logged].status = reply.status;
    answer(socket, reply, &request, req.method == QLatin1String("HEAD"));
    return true;
}

// A reply with a writer hands the socket over completely, and its other fields are not used. HEAD
// does not run the writer, since that would send a body. A null request marks a held one, whose
// answer is put together here without a responder.
void TestServer::answer(QTcpSocket *socket, const HttpReply &reply, const QHttpServerRequest *request, bool head)
{
    if (reply.writer && !head) {
        reply.writer(socket);
        return;
    }
    if (request) {
        QHttpServerResponder responder = makeResponder(*request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder.writeHeader("Content-Type", reply.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        for (const auto &h : reply.extraHeaders)
            responder.writeHeader(h.first, h.second);
        // HEAD: the headers of the GET answer, no body.
        responder.writeBody(head ? QByteArray() : reply.body);
        return;
    }
    // A held request outlives its QHttpServerRequest: write the answer by hand.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &h : reply.extraHeaders)
        response += h.first + ": " + h.second + "\r\n";
    // For HEAD the Content-Length above still counts the body that is left out here, as in the GET
    // answer.
    socket->write(response + "\r\n" + (head ? QByteArray() : reply.body));
}

// The flag has to change before answerHeld, which asks holds() again for each request. Paths held
// by holdPath stay held when the silence ends.
void TestServer::setSilent(bool silent)
{
    m_silent = silent;
    if (!silent)
        answerHeld();
}

// While the whole server is silent, holds() remains true for the path, so its requests wait until
// setSilent(false).
void TestServer::releasePath(const QString &path)
{
    m_heldPaths.remove(path);
    answerHeld();
}

// Answers, in their order, the held requests whose paths are no longer held.
void TestServer::answerHeld()
{
    // The due requests leave m_held before any handler runs, because a handler could hold, drop or
    // release requests and so change the list during the walk.
    std::vector<HeldRequest> due;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (holds(it->request.path)) {
            ++it;
        } else {
            due.push_back(std::move(*it));
            it = m_held.erase(it);
        }
    }
    for (HeldRequest &h : due) {
        // A client that has gone is skipped before dispatch, so its request changes no state and
        // uses up no queued reply.
        if (h.socket && h.socket->state() == QAbstractSocket::ConnectedState)
            answer(h.socket, dispatch(h.request), nullptr, h.request.method == QLatin1String("HEAD"));
    }
}

HttpReply TestServer::dispatch(const HttpRequest &req)
{
    const QString key = req.method + u' ' + req.path;
    if (auto it = m_queued.find(key); it != m_queued.end() && !it->isEmpty())
        return it->takeFirst();
    const Route *best = nullptr;
    for (const auto &r : m_routes) {
        if (r.method != req.method)
            continue;
        if (r.prefix ? req.path.startsWith(r.path) : req.path == r.path) {
            if (!best || r.path.size() > best->path.size())
                best = &r;
        }
    }
    // The second call has the method GET, so it can't come back here. It also looks at the GET
    // queue, so a HEAD may take a reply queued for GET.
    if (!best && req.method == QLatin1String("HEAD")) {
        // HEAD of any GET route: the same answer, whose body handleRequest leaves out.
        HttpRequest get = req;
        get.method = QStringLiteral("GET");
        return dispatch(get);
    }
    if (!best)
        return HttpReply::fail(404, QStringLiteral("接口不存在"), 404);
    return best->handler(req);
}

// The base class calls this when handleRequest returns false. An unknown path normally gets its
// 404 from dispatch instead.
void TestServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(QHttpServerResponder::StatusCode::NotFound);
}

// The key has to be built exactly as in dispatch. Replies are handed out in the order they were
// queued, and the route's handler takes over again once the list is empty.
void TestServer::queueReply(const QString &method, const QString &path, HttpReply reply)
{
    m_queued[method + u' ' + path].append(std::move(reply));
}

// Qt hands over each socket in a unique_ptr. It is released either to deleteLater, for a path
// other than "/ws", or to this server as the parent object, while the WsConn beside it belongs to
// m_conns.
void TestServer::onWebSocket()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection();
        if (!ws)
            continue;
        if (ws->requestUrl().path() != QLatin1String("/ws")) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
            ws.release()->deleteLater();
            continue;
        }
        auto conn = std::make_unique<WsConn>();
        conn->server = this;
        conn->socket = ws.release();
        conn->socket->setParent(this);
        // One frame per message, as the client sends them: QtWebSockets 6.4 cannot read back
        // a text whose characters are split between frames (1007 "Invalid UTF-8").
        conn->socket->setOutgoingFrameSize(64 * 1024 * 1024);
        // The lambdas keep this raw pointer. It stays valid when m_conns grows, because the vector
        // moves only the unique_ptrs and not the WsConn they own.
        WsConn *c = conn.get();
        connect(c->socket, &QWebSocket::textMessageReceived, this, [this, c](const QString &t) { onText(c, t); });
        connect(c->socket, &QWebSocket::disconnected, this, [this, c] {
            // The uid and the socket are copied first, since erase_if destroys *c. The socket goes
            // through deleteLater because this code runs inside one of its own signals.
            const qint64 uid = c->uid;
            QWebSocket *s = c->socket;
            c->socket = nullptr;
            std::erase_if(m_conns, [c](const auto &p) { return p.get() == c; });
            if (s)
                s->deleteLater();
            emit socketClosed(uid);
        });
        // Stored before the signal, so a listener already finds the new client with
        // connections(0).
        m_conns.push_back(std::move(conn));
        emit socketConnected();
    }
}

// Each text is logged first, even if it is ignored afterwards because of silence, broken JSON or a
// missing sign-in. Broken JSON is logged as a null frame with its raw text. The uid is the one
// from before the handler runs, so a client's first AUTH frame is logged with uid 0.
void TestServer::onText(WsConn *conn, const QString &text)
{
    LoggedFrame lf;
    lf.uid = conn->uid;
    lf.raw = text.toUtf8();
    auto parsed = json::parse(lf.raw);
    lf.frame = parsed.value_or(Json());
    m_frames.append(lf);
    const QString type = json::str(lf.frame, "type");
    emit frameReceived(conn->uid, type);
    if (m_silent || !parsed)
        return;
    auto it = m_frameHandlers.find(type);
    if (it == m_frameHandlers.end())
        return;
    // Until AUTH succeeded only AUTH is served.
    if (!conn->authed && type != QLatin1String("AUTH"))
        return;
    it.value()(*conn, lf.frame);
}

void TestServer::pushFrame(qint64 uid, const Json &frame) { pushRaw(uid, json::dump(frame)); }

// The text is sent without being parsed, so a test can push broken JSON. Links that have not
// signed in are passed over, and a user without an open link gets nothing later from here.
void TestServer::pushRaw(qint64 uid, const QByteArray &text)
{
    for (auto &c : m_conns)
        if (c->authed && c->uid == uid && c->socket)
            c->socket->sendTextMessage(QString::fromUtf8(text));
}

// Links that have not signed in have uid 0, so passing 0 drops those. The QPointer covers a socket
// that is deleted while an earlier one is being aborted.
void TestServer::dropSockets(qint64 uid)
{
    // An abort closes at once, and a closed socket's connection leaves m_conns.
    QList<QPointer<QWebSocket>> sockets;
    for (auto &c : m_conns)
        if (c->uid == uid && c->socket)
            sockets.append(c->socket);
    for (const QPointer<QWebSocket> &s : sockets)
        if (s)
            s->abort();
}

// Counts signed-in links only, whereas connections also returns those still waiting for AUTH.
int TestServer::socketCount(qint64 uid) const
{
    int n = 0;
    for (const auto &c : m_conns)
        if (c->uid == uid && c->socket && c->authed)
            ++n;
    return n;
}

// The pointers are borrowed from m_conns: each one dangles as soon as its socket disconnects, so
// don't hold them across the event loop.
QList<WsConn *> TestServer::connections(qint64 uid) const
{
    QList<WsConn *> out;
    for (const auto &c : m_conns)
        if (c->uid == uid && c->socket)
            out.append(c.get());
    return out;
}

QList<LoggedFrame> TestServer::framesOfType(const QString &type) const
{
    QList<LoggedFrame> out;
    for (const auto &f : m_frames)
        if (json::str(f.frame, "type") == type)
            out.append(f);
    return out;
}

// Only the logs are emptied; held requests, queued replies and open links stay. Lists returned by
// framesOfType are copies and are not affected.
void TestServer::clearLogs()
{
    m_requests.clear();
    m_frames.clear();
}

// Valid JSON of another kind, such as an array, passes here without an exception, and start then
// treats it as an empty fixture.
Json loadFixture(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read fixture " + path).toStdString());
    auto j = json::parse(f.readAll());
    if (!j)
        throw std::runtime_error(("fixture is not JSON: " + path).toStdString());
    return *j;
}
