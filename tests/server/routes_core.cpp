// The WebSocket handshake, keep-alive frames and the server's error frames.
#include "moments_routes.h"
#include "test_server.h"

#include <QBuffer>
#include <QImage>

#include <QDateTime>

// Answers a client's AUTH frame and its keep-alive frames, and offers small helpers for error
// frames, conversation ids, message ids and images. Registration only stores handlers on the
// server; each one runs later, when a frame of its type comes in. Signing in fills the
// connection's uid and authed flag first, because the demo deliveries that follow read the uid
// from that connection. Empty reason and toast texts are left out of an error frame.
Json makeErrorFrame(const QString &code, const QString &reason, const QString &toast)
{
    Json data = Json::object();
    data["error"] = json::toStd(code);
    if (!reason.isEmpty())
        data["reason"] = json::toStd(reason);
    if (!toast.isEmpty())
        data["toast"] = json::toStd(toast);
    return Json{{"type", "ERROR"}, {"data", data}};
}

// Both sides get the same id whatever the argument order: (7, 3) and (3, 7) both give 300000007.
// Pairs stay distinct while the larger id is below 100000000.
qint64 privateConvId(qint64 a, qint64 b) { return std::min(a, b) * 100000000LL + std::max(a, b); }

QByteArray encodeImage(const QImage &image, const char *format, int quality)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, format, quality);
    return out;
}

// The static time and counter carry over between calls, so ids made within one millisecond still
// differ, up to 4096 of them.
QString makeMsgId(qint64 uid)
{
    static qint64 lastMs = 0;
    static qint64 seq = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    seq = ms == lastMs ? (seq + 1) & 0xFFF : 0;
    lastMs = ms;
    // From the top: 41 bits of time, 10 bits of uid, 12 bits of counter; uid 1025 is stored as 1.
    const qint64 id = ((ms & ((1LL << 41) - 1)) << 22) | ((uid & 1023) << 12) | seq;
    return QString::number(id);
}

void registerCoreRoutes(TestServer &server)
{
    TestServer *s = &server;
    // AUTH carries the token as its data. A known token gets AUTH_SUCCESS, then WS_READY;
    // an unknown one "TOKEN_INVALID", one marked expired in the fixture "TOKEN_EXPIRED".
    server.onFrame(QStringLiteral("AUTH"), [s](WsConn &c, const Json &frame) {
        const Json data = frame.value("data", Json());
        const QString token = data.is_string() ? json::toQString(data.get<std::string>()) : QString();
        Json *user = s->userByToken(token);
        if (!user) {
            c.send(makeErrorFrame(QStringLiteral("TOKEN_INVALID"), QStringLiteral("认证失败")));
            return;
        }
        if (json::boolean(*user, "tokenExpired")) {
            c.send(makeErrorFrame(QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("登录已过期")));
            return;
        }
        c.uid = json::int64(*user, "userId");
        c.authed = true;
        c.send(Json{{"type", "AUTH_SUCCESS"}, {"data", Json{{"userId", c.uid}}}});
        c.send(Json{{"type", "WS_READY"}});
        if (s->demo()) {
            deliverDemoHistory(*s, c);
            handOfflineMessages(*s, c);
            deliverDemoNotices(*s, c);
            moments::deliverDemoNotify(*s, c);
        }
    });
    server.onFrame(QStringLiteral("HEARTBEAT"), [](WsConn &c, const Json &) {
        c.send(Json{{"type", "HEARTBEAT"}, {"data", QDateTime::currentMSecsSinceEpoch()}});
    });
    server.onFrame(QStringLiteral("PING"), [](WsConn &c, const Json &) { c.send(Json{{"type", "PONG"}}); });
    server.onFrame(QStringLiteral("PONG"), [](WsConn &, const Json &) {});
}
