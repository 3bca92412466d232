// Demo mode: the messages the fixture keeps for a user arrive as the offline messages a real
// server hands over: once per device, so that a conversation deleted on that device, or a
// history cleared there, does not come back at the next sign-in or the next demo run. The
// devices already served are kept in the file named by the state key "_demoDeliveryFile"
// (none: only for this run).
#include "demo_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const char *const kFileKey = "_demoDeliveryFile";
const char *const kDeliveredKey = "_demoDelivered"; // {"devices": ["uid:device", ...], "lastDevice": {uid: device}, ...}
// The file holds the messages kept for devices without a link too (a thousand a user at most).
constexpr qint64 kMaxFileBytes = 64 << 20;

QString deliveryFile(const Json &st) { return json::str(st, kFileKey); }

Json &deliveries(Json &st)
{
    if (st.contains(kDeliveredKey) && st[kDeliveredKey].is_object())
        return st[kDeliveredKey];
    Json loaded = Json::object();
    QFile f(deliveryFile(st));
    if (!f.fileName().isEmpty() && f.open(QIODevice::ReadOnly))
        loaded = json::parse(f.read(kMaxFileBytes)).value_or(Json::object());
    if (!loaded.is_object())
        loaded = Json::object();
    if (!loaded.contains("devices") || !loaded["devices"].is_array())
        loaded["devices"] = Json::array();
    if (!loaded.contains("lastDevice") || !loaded["lastDevice"].is_object())
        loaded["lastDevice"] = Json::object();
    st[kDeliveredKey] = loaded;
    return st[kDeliveredKey];
}

void saveDeliveries(const Json &st)
{
    const QString path = deliveryFile(st);
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(json::dump(st[kDeliveredKey]));
        f.commit();
    }
}

// The device behind a user's link: the one that signed in last (noted at sign-in, and kept
// across runs, since a restored session signs in without a code or a password).
QString deviceOf(Json &st, qint64 uid) { return json::str(deliveries(st)["lastDevice"], std::to_string(uid).c_str()); }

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
              {"replyTo", entry.value("replyTo", Json())},
              {"timestamp", timestamp}};
    return Json{{"type", to == 0 ? "GROUP" : "PRIVATE"}, {"data", data}};
}

} // namespace

void rememberDemoDevice(TestServer &server, qint64 uid, const QString &deviceId)
{
    Json &st = server.state();
    deliveries(st)["lastDevice"][std::to_string(uid)] = json::toStd(deviceId);
    saveDeliveries(st);
    noteDemoDevice(server, uid, deviceId);
}

QString lastDemoDevice(TestServer &server, qint64 uid) { return deviceOf(server.state(), uid); }

Json &demoDeliveries(TestServer &server) { return deliveries(server.state()); }

void saveDemoDeliveries(TestServer &server) { saveDeliveries(server.state()); }

bool firstDemoServing(TestServer &server, const char *list, const std::string &entry)
{
    Json &st = server.state();
    Json &d = deliveries(st);
    if (!d.contains(list) || !d[list].is_array())
        d[list] = Json::array();
    Json &served = d[list];
    if (std::any_of(served.begin(), served.end(), [&entry](const Json &v) { return v == entry; }))
        return false;
    served.push_back(entry);
    saveDeliveries(st);
    return true;
}

void deliverDemoHistory(TestServer &server, WsConn &conn)
{
    Json &st = server.state();
    const std::string served = std::to_string(conn.uid) + ':' + json::toStd(deviceOf(st, conn.uid));
    Json &devices = deliveries(st)["devices"];
    const bool done = std::any_of(devices.begin(), devices.end(), [&served](const Json &v) { return v == served; });
    if (!done)
        devices.push_back(served);
    saveDeliveries(st);
    if (done)
        return;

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
