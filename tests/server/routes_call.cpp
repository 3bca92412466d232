// Voice call signalling between two users, and the engine tokens: the server relays the
// invitation to the callee with the callee's own token, tells the caller it was
// delivered, relays the answer and starts the call on both sides.
#include "rtc_relay.h"
#include "test_server.h"

#include <QDateTime>
#include <QTimer>

namespace {

Json &calls(TestServer &s)
{
    Json &st = s.state();
    if (!st.contains("_calls") || !st["_calls"].is_object())
        st["_calls"] = Json::object();
    return st["_calls"];
}

// Each call has its own SRTP key, shared by its members through their tokens. The token
// request that starts a call makes a new one for the channel; the invitation and the
// start of that call use it.
QByteArray newChannelKey(TestServer &s, const QString &channelId)
{
    const QByteArray key = RtcRelay::newKey();
    s.state()["_rtcKeys"][json::toStd(channelId)] = key.toHex().toStdString();
    return key;
}

QByteArray channelKey(TestServer &s, const QString &channelId)
{
    const Json &keys = s.state()["_rtcKeys"];
    const auto it = keys.find(json::toStd(channelId));
    if (it == keys.end() || !it->is_string())
        return newChannelKey(s, channelId);
    return QByteArray::fromHex(QByteArray::fromStdString(it->get<std::string>()));
}

QString engineToken(TestServer &s, qint64 uid, const QString &channelId)
{
    return s.relay().mintToken(uid, channelId, channelKey(s, channelId));
}

std::string gslb(TestServer &s) { return json::toStd(s.relay().address()); }

QString nickOf(TestServer &s, qint64 uid)
{
    const Json *u = s.userById(uid);
    return u ? json::str(*u, "nickname") : QString();
}

QString text(const Json &data, const char *key) { return json::str(data, key); }

// The call a frame names, when the sender takes part in it.
Json *callFor(TestServer &s, const WsConn &conn, const Json &data)
{
    Json &all = calls(s);
    const std::string id = json::toStd(text(data, "callId"));
    auto it = all.find(id);
    if (it == all.end())
        return nullptr;
    if (json::int64(*it, "caller") != conn.uid && json::int64(*it, "callee") != conn.uid)
        return nullptr;
    return &*it;
}

Json frame(const char *type, const Json &data) { return Json{{"type", type}, {"data", data}}; }

// The scripted friend answers after two rings (the ring tone is two seconds long) and
// echoes what it hears one second later.
void demoAnswer(TestServer *s, qint64 caller, qint64 bot, const QString &callId)
{
    QTimer::singleShot(4000, s, [s, caller, bot, callId] {
        Json &all = calls(*s);
        const auto it = all.find(json::toStd(callId));
        if (it == all.end())
            return; // hung up meanwhile
        (*it)["accepted"] = true;
        const QString channelId = json::str(*it, "channelId");
        const Json id{{"callId", json::toStd(callId)}};
        s->relay().addEcho(channelId, 1000);
        s->pushFrame(caller, frame("CALL_ACCEPT", id));
        s->pushFrame(caller, frame("CALL_START", Json{{"callId", json::toStd(callId)},
                                                      {"appId", (*it)["appId"]},
                                                      {"channelId", json::toStd(channelId)},
                                                      {"gslbServer", gslb(*s)},
                                                      {"tokenSelf", json::toStd(engineToken(*s, caller, channelId))},
                                                      {"peerNick", json::toStd(nickOf(*s, bot))}}));
    });
}

} // namespace

void registerCallRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("POST"), QStringLiteral("/api/rtc/token"), [s](const HttpRequest &req) {
        if (req.uid <= 0)
            return HttpReply::fail(401, QStringLiteral("未登录"), 401);
        QString channelId = req.param(QStringLiteral("channelId"));
        if (channelId.isEmpty())
            return HttpReply::fail(400, QStringLiteral("缺少 channelId"));
        // The caller's token for the signed-in user; the callee's for "toUid" when given.
        const qint64 callee = json::int64(req.json().value_or(Json::object()), "toUid");
        const QString calleeUid = callee > 0 ? QString::number(callee) : QString();
        newChannelKey(*s, channelId);
        const QString own = engineToken(*s, req.uid, channelId);
        return HttpReply::ok(Json{{"appId", "jx-test-app"},
                                  {"channelId", json::toStd(channelId)},
                                  {"userId", json::toStd(QString::number(req.uid))},
                                  {"token", json::toStd(own)},
                                  {"gslbServer", gslb(*s)},
                                  {"callerUid", json::toStd(QString::number(req.uid))},
                                  {"callerToken", json::toStd(own)},
                                  {"calleeUid", json::toStd(calleeUid)},
                                  {"calleeToken", json::toStd(callee > 0 ? engineToken(*s, callee, channelId) : QString())}});
    });

    server.onFrame(QStringLiteral("CALL_INVITE"), [s](WsConn &conn, const Json &f) {
        const Json data = f.value("data", Json::object());
        const QString callId = text(data, "callId");
        const qint64 callee = json::int64(data, "toUid");
        if (callId.isEmpty() || callee <= 0 || !s->userById(callee))
            return;
        // The caller is who signed in on this socket, never what the frame claims.
        const QString channelId = text(data, "channelId");
        calls(*s)[json::toStd(callId)] = Json{{"caller", conn.uid},
                                              {"callee", callee},
                                              {"channelId", json::toStd(channelId)},
                                              {"appId", data.value("appId", Json(""))},
                                              {"accepted", false}};
        Json out = data;
        out["fromUid"] = conn.uid;
        out["token"] = json::toStd(engineToken(*s, callee, channelId));
        out["gslbServer"] = gslb(*s);
        out["timestamp"] = QDateTime::currentMSecsSinceEpoch();
        s->pushFrame(callee, frame("CALL_INVITE", out));
        conn.send(frame("CALL_INVITE_ACK", Json{{"callId", json::toStd(callId)}}));
        // In the demo the scripted friend picks up after two seconds.
        if (s->demo() && callee == json::int64(s->state(), "botUserId", -1) && callee != conn.uid)
            demoAnswer(s, conn.uid, callee, callId);
    });

    server.onFrame(QStringLiteral("CALL_ACCEPT"), [s](WsConn &conn, const Json &f) {
        const Json data = f.value("data", Json::object());
        Json *call = callFor(*s, conn, data);
        if (!call || json::int64(*call, "callee") != conn.uid)
            return;
        (*call)["accepted"] = true;
        const qint64 caller = json::int64(*call, "caller");
        const QString channelId = json::str(*call, "channelId");
        s->pushFrame(caller, frame("CALL_ACCEPT", data));
        for (const qint64 uid : {caller, conn.uid}) {
            const qint64 peer = uid == caller ? conn.uid : caller;
            s->pushFrame(uid, frame("CALL_START", Json{{"callId", data.value("callId", Json(""))},
                                                      {"appId", (*call)["appId"]},
                                                      {"channelId", json::toStd(channelId)},
                                                      {"gslbServer", gslb(*s)},
                                                      {"tokenSelf", json::toStd(engineToken(*s, uid, channelId))},
                                                      {"peerNick", json::toStd(nickOf(*s, peer))}}));
        }
    });

    // A refusal reaches the caller: "CALL_REJECT" as "CALL_REJECTED", "CALL_BUSY" as is.
    for (const auto &[type, relayedAs] : {std::pair{"CALL_REJECT", "CALL_REJECTED"}, std::pair{"CALL_BUSY", "CALL_BUSY"}}) {
        const char *out = relayedAs;
        server.onFrame(QString::fromLatin1(type), [s, out](WsConn &conn, const Json &f) {
            const Json data = f.value("data", Json::object());
            Json *call = callFor(*s, conn, data);
            if (!call)
                return;
            s->pushFrame(json::int64(*call, "caller"), frame(out, Json{{"callId", data.value("callId", Json(""))}}));
            calls(*s).erase(json::toStd(text(data, "callId")));
        });
    }

    server.onFrame(QStringLiteral("CALL_HANGUP"), [s](WsConn &conn, const Json &f) {
        const Json data = f.value("data", Json::object());
        Json *call = callFor(*s, conn, data);
        if (!call)
            return;
        const qint64 caller = json::int64(*call, "caller");
        const qint64 callee = json::int64(*call, "callee");
        const qint64 other = conn.uid == caller ? callee : caller;
        // A caller giving up before the answer cancels the invitation.
        if (conn.uid == caller && !json::boolean(*call, "accepted"))
            s->pushFrame(other, frame("CALL_CANCEL", Json{{"callId", data.value("callId", Json(""))}}));
        else
            s->pushFrame(other, frame("CALL_HANGUP", Json{{"callId", data.value("callId", Json(""))},
                                                         {"fromUid", conn.uid},
                                                         {"toUid", other}}));
        calls(*s).erase(json::toStd(text(data, "callId")));
    });
}
