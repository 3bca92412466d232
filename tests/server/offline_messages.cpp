// Demo mode: offline messages as a real server keeps them. A message frame for a user with a
// known device that has no link open is kept for that device and handed over, once, when the
// device's link next authenticates; a kept frame every device has got is dropped. A device is
// known once it signed in or linked. The server tells devices apart only by their sign-ins
// (one token per user): a link belongs to the device its user signed in from last, as for the
// demo's stored messages. What is kept, and the devices known, outlive a restart of the
// server with the demo's deliveries.
#include "demo_state.h"

#include <QSet>

#include <algorithm>

namespace {

const char *const kKnownKey = "offlineDevices"; // {uid: [device, ...]}
const char *const kKeptKey = "offlineKept";     // {uid: [{"frame", "pending": [device, ...]}]}
// Per user; past it the oldest go, as a long demo session's memory stays bounded.
constexpr size_t kMaxKept = 1000;

Json &objectAt(Json &st, const char *key)
{
    if (!st.contains(key) || !st[key].is_object())
        st[key] = Json::object();
    return st[key];
}

Json &arrayAt(Json &obj, const std::string &key)
{
    if (!obj.contains(key) || !obj[key].is_array())
        obj[key] = Json::array();
    return obj[key];
}

// True when the device was not known yet.
bool addKnown(TestServer &server, qint64 uid, const QString &device)
{
    Json &known = arrayAt(objectAt(demoDeliveries(server), kKnownKey), std::to_string(uid));
    const std::string d = json::toStd(device);
    if (std::find(known.begin(), known.end(), Json(d)) != known.end())
        return false;
    known.push_back(d);
    return true;
}

// The user's devices; "" stands for a device not known yet (no sign-in seen): the next link.
QSet<QString> knownDevices(TestServer &server, qint64 uid)
{
    QSet<QString> out;
    for (const Json &d : arrayAt(objectAt(demoDeliveries(server), kKnownKey), std::to_string(uid)))
        if (d.is_string())
            out.insert(json::toQString(d.get<std::string>()));
    if (const QString last = lastDemoDevice(server, uid); !last.isEmpty())
        out.insert(last);
    if (out.isEmpty())
        out.insert(QString());
    return out;
}

} // namespace

void noteDemoDevice(TestServer &server, qint64 uid, const QString &deviceId)
{
    if (server.demo() && uid && addKnown(server, uid, deviceId))
        saveDemoDeliveries(server);
}

void keepForAbsentDevices(TestServer &server, qint64 uid, const Json &frame)
{
    // The scripted friend has no device: it answers from the server.
    if (!server.demo() || !uid || uid == json::int64(server.state(), "botUserId", -1))
        return;
    QSet<QString> pending = knownDevices(server, uid);
    for (const WsConn *c : server.connections(uid))
        if (c->authed)
            pending.remove(c->device);
    if (pending.isEmpty())
        return;
    Json devices = Json::array();
    for (const QString &d : std::as_const(pending))
        devices.push_back(json::toStd(d));
    Json &kept = arrayAt(objectAt(demoDeliveries(server), kKeptKey), std::to_string(uid));
    kept.push_back(Json{{"frame", frame}, {"pending", devices}});
    if (kept.size() > kMaxKept)
        kept.erase(kept.begin());
    saveDemoDeliveries(server);
}

void handOfflineMessages(TestServer &server, WsConn &conn)
{
    if (!server.demo() || !conn.uid)
        return;
    conn.device = lastDemoDevice(server, conn.uid);
    bool changed = addKnown(server, conn.uid, conn.device);
    Json &kept = arrayAt(objectAt(demoDeliveries(server), kKeptKey), std::to_string(conn.uid));
    const std::string device = json::toStd(conn.device);
    Json left = Json::array();
    // Oldest first, as they were sent.
    for (Json &entry : kept) {
        Json &pending = arrayAt(entry, "pending");
        const auto before = pending.size();
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&device](const Json &d) { return d == device || d == ""; }),
                      pending.end());
        if (pending.size() != before) {
            conn.send(entry["frame"]);
            changed = true;
        }
        if (!pending.empty())
            left.push_back(std::move(entry));
    }
    kept = std::move(left);
    if (changed)
        saveDemoDeliveries(server);
}
