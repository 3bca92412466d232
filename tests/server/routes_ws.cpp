// Message routing on "/ws": one-to-one and group messages (echoed to the sender, and in demo
// mode kept for devices without a link), read receipts and recalls. In demo mode the scripted friend answers every message ("长文 N"
// with N letters).
#include "test_server.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace {

QList<qint64> membersOf(const Json &g)
{
    QList<qint64> out;
    for (const Json &m : g.value("members", Json::array()))
        if (auto id = json::intOpt(m))
            out.append(*id);
    return out;
}

Json &messages(TestServer *s)
{
    Json &st = s->state();
    if (!st.contains("_messages") || !st["_messages"].is_array())
        st["_messages"] = Json::array();
    return st["_messages"];
}

void deliver(TestServer *s, const QList<qint64> &uids, const Json &frame)
{
    QList<qint64> done;
    for (qint64 uid : uids) {
        if (done.contains(uid))
            continue;
        done.append(uid);
        s->pushFrame(uid, frame);
        // Demo mode: the user's devices without a link get it at their next sign-in.
        keepForAbsentDevices(*s, uid, frame);
    }
}

// A message as the server relays it: the sender is the authenticated user, never what
// the frame claims.
Json relayed(const Json &data, qint64 fromUid, qint64 toUid, qint64 convId)
{
    Json out = data.is_object() ? data : Json::object();
    out["convId"] = convId;
    out["fromUid"] = fromUid;
    out["toUid"] = toUid;
    if (!out.contains("timestamp") || !out["timestamp"].is_number_integer())
        out["timestamp"] = QDateTime::currentMSecsSinceEpoch();
    return out;
}

QString botAnswer(const QString &text)
{
    // "长文 N": N letters without a blank (at most 2 000 000), to try long messages by hand.
    static const QRegularExpression longText(QStringLiteral("^\\W*长文\\D*(\\d+)"));
    if (const auto m = longText.match(text); m.hasMatch()) {
        const qsizetype n = std::clamp<qsizetype>(m.captured(1).toLongLong(), 1, 2000000);
        return QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(n / 26 + 1).left(n);
    }
    if (text.contains(QStringLiteral("你好")) || text.contains(QStringLiteral("您好")))
        return QStringLiteral("你好呀！我是小霁，很高兴和你聊天～");
    if (text.contains(QStringLiteral("?")) || text.contains(QStringLiteral("？")))
        return QStringLiteral("这个问题问得好，让我想想……");
    if (text.isEmpty())
        return QStringLiteral("收到啦！");
    return QStringLiteral("收到：「%1」").arg(text.left(40));
}

void scheduleBotReply(TestServer *s, qint64 botUid, qint64 toUid, const Json &payload)
{
    QString text;
    if (payload.is_object())
        text = json::str(payload, "content");
    else if (payload.is_string())
        if (auto p = json::parse(json::toQString(payload.get<std::string>())))
            text = json::str(*p, "content");
    const QString answer = botAnswer(text);
    QTimer::singleShot(800, s, [s, botUid, toUid, answer] {
        Json data{{"convId", privateConvId(botUid, toUid)},
                  {"fromUid", botUid},
                  {"toUid", toUid},
                  {"msgType", "text"},
                  {"msgId", json::toStd(makeMsgId(botUid))},
                  {"payload", Json{{"content", json::toStd(answer)}}},
                  {"replyTo", nullptr},
                  {"timestamp", QDateTime::currentMSecsSinceEpoch()}};
        messages(s).push_back(Json{{"msgId", data["msgId"]}, {"convId", data["convId"]}, {"fromUid", botUid},
                                   {"toUid", toUid}, {"group", false}});
        deliver(s, {toUid, botUid}, Json{{"type", "PRIVATE"}, {"data", data}});
    });
}

} // namespace

void registerWsRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.onFrame(QStringLiteral("PRIVATE"), [s](WsConn &c, const Json &frame) {
        const Json data = frame.value("data", Json());
        const qint64 to = json::int64(data, "toUid");
        if (!to || !s->userById(to))
            return;
        const Json out = relayed(data, c.uid, to, privateConvId(c.uid, to));
        messages(s).push_back(Json{{"msgId", out.value("msgId", Json())}, {"convId", out["convId"]},
                                   {"fromUid", c.uid}, {"toUid", to}, {"group", false}});
        deliver(s, {to, c.uid}, Json{{"type", "PRIVATE"}, {"data", out}});
        if (s->demo() && to == json::int64(s->state(), "botUserId", -1) && to != c.uid)
            // Only a text is quoted back; media get a plain acknowledgement.
            scheduleBotReply(s, to, c.uid, json::str(out, "msgType") == u"text" ? out.value("payload", Json()) : Json());
    });

    server.onFrame(QStringLiteral("GROUP"), [s](WsConn &c, const Json &frame) {
        const Json data = frame.value("data", Json());
        const qint64 groupId = json::int64(data, "convId");
        Json *g = s->groupById(groupId);
        const QList<qint64> members = g ? membersOf(*g) : QList<qint64>();
        if (!members.contains(c.uid))
            return;
        // `g` points into the state, which the log below may move: not used after this.
        const Json out = relayed(data, c.uid, 0, groupId);
        messages(s).push_back(Json{{"msgId", out.value("msgId", Json())}, {"convId", groupId},
                                   {"fromUid", c.uid}, {"toUid", 0}, {"group", true}});
        deliver(s, members, Json{{"type", "GROUP"}, {"data", out}});
    });

    // Read receipts go to the other user of a one-to-one conversation.
    server.onFrame(QStringLiteral("READ"), [s](WsConn &c, const Json &frame) {
        const Json data = frame.value("data", Json());
        const qint64 convId = json::int64(data, "convId");
        const qint64 a = convId / 100000000LL, b = convId % 100000000LL;
        const qint64 peer = a == c.uid ? b : b == c.uid ? a : 0;
        if (!peer || !data.contains("msgIds") || !data["msgIds"].is_array())
            return;
        s->pushFrame(peer, Json{{"type", "READ"},
                                {"data", Json{{"convId", convId}, {"readerId", c.uid}, {"msgIds", data["msgIds"]}}}});
    });

    // Recalls: only the sender (or a group's owner or administrator) may recall; the
    // parties learn of it through a SYSTEM "MEMBER_RECALL".
    const auto recall = [s](WsConn &c, const Json &frame, bool group) {
        const Json data = frame.value("data", Json());
        const qint64 convId = json::int64(data, "convId");
        const std::string msgId = data.value("msgId", std::string());
        const Json *msg = nullptr;
        for (const Json &m : messages(s))
            if (m.value("msgId", Json()) == msgId && json::int64(m, "convId") == convId)
                msg = &m;
        if (!msg)
            return;
        QList<qint64> to;
        Json *g = group ? s->groupById(convId) : nullptr;
        if (group) {
            if (!g)
                return;
            bool mayRecall = json::int64(*msg, "fromUid") == c.uid || json::int64(*g, "ownerId") == c.uid;
            for (const Json &a : g->value("admins", Json::array()))
                mayRecall = mayRecall || json::intOpt(a) == c.uid;
            if (!mayRecall)
                return;
            to = membersOf(*g);
        } else {
            if (json::int64(*msg, "fromUid") != c.uid)
                return;
            to = {json::int64(*msg, "fromUid"), json::int64(*msg, "toUid")};
        }
        const Json actor = s->publicUser(c.uid);
        Json ev{{"event", "MEMBER_RECALL"},
                {"convId", convId},
                {"msgId", msgId},
                {"actorUid", c.uid},
                {"actorName", actor.value("nickname", std::string())},
                {"timestamp", QDateTime::currentMSecsSinceEpoch()}};
        if (group)
            ev["groupId"] = convId;
        deliver(s, to, Json{{"type", "SYSTEM"}, {"data", ev}});
    };
    server.onFrame(QStringLiteral("RECALL_PRIVATE"), [recall](WsConn &c, const Json &f) { recall(c, f, false); });
    server.onFrame(QStringLiteral("RECALL_GROUP"), [recall](WsConn &c, const Json &f) { recall(c, f, true); });
}
