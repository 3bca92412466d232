// The WebSocket handshake and keep-alive frames.
#include "test_server.h"

#include <QDateTime>

void registerCoreRoutes(TestServer &server)
{
    TestServer *s = &server;
    // AUTH carries the token as its data. A known token gets AUTH_SUCCESS, then WS_READY.
    server.onFrame(QStringLiteral("AUTH"), [s](WsConn &c, const Json &frame) {
        const Json data = frame.value("data", Json());
        const QString token = data.is_string() ? json::toQString(data.get<std::string>()) : QString();
        Json *user = s->userByToken(token);
        if (!user) {
            Json err;
            err["type"] = "ERROR";
            err["data"] = Json{{"error", "TOKEN_INVALID"}, {"reason", "认证失败"}};
            c.send(err);
            return;
        }
        c.uid = json::int64(*user, "userId");
        c.authed = true;
        c.send(Json{{"type", "AUTH_SUCCESS"}, {"data", Json{{"userId", c.uid}}}});
        c.send(Json{{"type", "WS_READY"}});
    });
    server.onFrame(QStringLiteral("HEARTBEAT"), [](WsConn &c, const Json &) {
        c.send(Json{{"type", "HEARTBEAT"}, {"data", QDateTime::currentMSecsSinceEpoch()}});
    });
    server.onFrame(QStringLiteral("PING"), [](WsConn &c, const Json &) { c.send(Json{{"type", "PONG"}}); });
    server.onFrame(QStringLiteral("PONG"), [](WsConn &, const Json &) {});
}
