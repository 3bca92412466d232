// Demo mode: the first time a user's link is authenticated in a server run, the messages
// the fixture keeps for them arrive as the offline messages a real server hands over.
#include "test_server.h"

#include <QDateTime>

namespace {

const char *const kLines[] = {"早上好，今天的会议改到下午三点。", "收到，我会准时参加。",
                              "资料我放在共享盘了：https://example.com/docs/plan",
                              "好的，我看一下。有问题再找你。", "周末一起去爬山吗？", "可以呀，几点出发？",
                              "八点在地铁站集合，电话 13800000003", "👍 没问题"};

// Media payloads of the fixture name the server as "{base}" and a file's size as "{size}".
Json withServer(TestServer &server, Json payload)
{
    if (!payload.is_object())
        return payload;
    const std::string base = json::toStd(server.baseUrl());
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (!it.value().is_string())
            continue;
        std::string v = it.value().get<std::string>();
        if (const auto at = v.find("{base}"); at != std::string::npos)
            it.value() = v.replace(at, 6, base);
    }
    if (payload.value("size", Json()) == "{size}")
        payload["size"] = mediaSize(server, json::str(payload, "content").section(u'/', -1));
    return payload;
}

Json frameOf(TestServer &server, const Json &entry, qint64 msgId, qint64 timestamp)
{
    const qint64 to = json::int64(entry, "toUid");
    const Json reply = entry.value("replyTo", Json());
    Json data{{"convId", json::int64(entry, "convId")},
              {"fromUid", json::int64(entry, "fromUid")},
              {"toUid", to},
              {"msgType", entry.value("msgType", std::string("text"))},
              {"msgId", entry.contains("msgId") ? entry["msgId"] : Json(std::to_string(msgId))},
              {"payload", withServer(server, entry.value("payload", Json::object()))},
              {"replyTo", reply.is_object() ? Json(json::dump(reply).toStdString()) : Json()},
              {"timestamp", timestamp}};
    return Json{{"type", to == 0 ? "GROUP" : "PRIVATE"}, {"data", data}};
}

} // namespace

void deliverDemoHistory(TestServer &server, WsConn &conn)
{
    Json &st = server.state();
    if (!st.contains("_historyDelivered") || !st["_historyDelivered"].is_array())
        st["_historyDelivered"] = Json::array();
    for (const Json &uid : st["_historyDelivered"])
        if (json::intOpt(uid) == conn.uid)
            return;
    st["_historyDelivered"].push_back(conn.uid);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Fixed ids: a restarted server hands over the same messages, which the client keeps once.
    qint64 msgId = 900000000000000000LL;
    for (const Json &series : st.value("historySeries", Json::array())) {
        const Json between = series.value("between", Json::array());
        if (between.size() != 2)
            continue;
        const qint64 a = json::intOpt(between[0]).value_or(0), b = json::intOpt(between[1]).value_or(0);
        if (conn.uid != a && conn.uid != b)
            continue;
        const int count = int(json::int64(series, "count"));
        const qint64 step = json::int64(series, "stepMinutes", 30) * 60000;
        const qint64 start = now - json::int64(series, "agoMinutes") * 60000;
        for (int i = 0; i < count; ++i) {
            const bool fromA = i % 3 != 1;
            const std::string text = std::string(kLines[i % std::size(kLines)]) + " #" + std::to_string(i + 1);
            const Json entry{{"convId", json::int64(series, "convId")},
                             {"fromUid", fromA ? a : b},
                             {"toUid", fromA ? b : a},
                             {"payload", Json{{"content", text}}}};
            conn.send(frameOf(server, entry, ++msgId, start + i * step));
        }
    }
    msgId = 910000000000000000LL;
    for (const Json &entry : st.value("history", Json::array())) {
        ++msgId;
        const qint64 to = json::int64(entry, "toUid");
        bool mine = json::int64(entry, "fromUid") == conn.uid || to == conn.uid;
        if (to == 0)
            if (const Json *g = server.groupById(json::int64(entry, "convId")))
                for (const Json &m : g->value("members", Json::array()))
                    mine = mine || json::intOpt(m) == conn.uid;
        if (mine)
            conn.send(frameOf(server, entry, msgId, now - json::int64(entry, "agoMinutes") * 60000));
    }
}
