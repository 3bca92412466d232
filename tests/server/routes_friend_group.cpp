// Friend frames and group events as test controls, also reachable over HTTP for manual
// runs of the server: POST "/control/friendEvent" {"type", "from", "to", "msgId"} and
// "/control/groupEvent" {"groupId", "event", "extra"}; and, to play a hostile server by
// hand, POST "/control/pushRaw?uid=N" whose body goes to that user's links as it is.
#include "friend_group_events.h"

namespace {

// The pointer leads into the state's own array, so changes through it stick, but it must not be
// used after "groups" is replaced or grows. Testing for the key first keeps a mere lookup from
// creating it.
Json *groupById(TestServer &s, qint64 groupId)
{
    Json &st = s.state();
    if (!st.contains("groups"))
        return nullptr;
    for (Json &g : st["groups"])
        if (json::int64(g, "groupId") == groupId)
            return &g;
    return nullptr;
}

// Takes plain ids and objects with a "userId" alike: [5, {"userId": 7}] gives 5 and 7. Entries
// without a readable id are dropped, and anything but an array gives an empty list.
QList<qint64> idsOf(const Json &list)
{
    QList<qint64> out;
    if (list.is_array())
        for (const Json &v : list)
            if (auto id = json::intOpt(v.is_object() ? v.value("userId", Json()) : v))
                out.append(*id);
    return out;
}

// Stores the bare id and leaves the list alone if the id is there already, so repeating an event
// adds no duplicates.
void addId(Json &list, qint64 id)
{
    if (!idsOf(list).contains(id))
        list.push_back(id);
}

// Rebuilds the list without the given ids, dropping every copy of each. An entry that holds no
// integer counts as 0, so it stays unless 0 is among the ids.
void removeIds(Json &list, const QList<qint64> &ids)
{
    Json kept = Json::array();
    for (const Json &v : list)
        if (!ids.contains(json::intOpt(v).value_or(0)))
            kept.push_back(v);
    list = kept;
}

// Each entry is a pair of user ids in either order. A missing or wrongly typed list is replaced by
// an empty one, so callers can iterate or append straight away.
Json &friendships(TestServer &s)
{
    Json &st = s.state();
    if (!st.contains("friendships") || !st["friendships"].is_array())
        st["friendships"] = Json::array();
    return st["friendships"];
}

void sendFriendFrame(TestServer &s, qint64 to, const char *type, const Json &data)
{
    s.pushFrame(to, Json{{"type", type}, {"data", data}});
}

// Changes the group as the event means; returns the users who hear of it.
QList<qint64> applyGroupEvent(TestServer &s, qint64 groupId, const QString &event, const Json &extra)
{
    // Handled before the lookup below, since the group is not in the state yet. The owner is its
    // first member and the one user told.
    if (event == QLatin1String("GROUP_CREATED")) {
        const qint64 owner = json::int64(extra, "ownerId");
        s.state()["groups"].push_back(Json{{"groupId", groupId},
                                           {"name", extra.value("name", std::string())},
                                           {"ownerId", owner},
                                           {"notice", ""},
                                           {"avatar", extra.value("avatar", std::string())},
                                           {"members", Json::array({owner})},
                                           {"admins", Json::array()}});
        return {owner};
    }
    // An unknown group gives an empty list, so no frame goes out for it.
    Json *g = groupById(s, groupId);
    if (!g)
        return {};
    // Taken before any change, so that users who are removed or quit still hear of it.
    const QList<qint64> before = idsOf((*g)["members"]);
    if (event == QLatin1String("NAME_UPDATE") || event == QLatin1String("AVATAR_UPDATE")
        || event == QLatin1String("NOTICE_UPDATE")) {
        const char *key = event == QLatin1String("NAME_UPDATE") ? "name"
                          : event == QLatin1String("AVATAR_UPDATE") ? "avatar"
                                                                     : "notice";
        // An empty or missing name leaves the old one in place, while an empty avatar or notice
        // clears the stored value.
        const std::string value = extra.value(key, std::string());
        if (!value.empty() || event != QLatin1String("NAME_UPDATE"))
            (*g)[key] = value;
    } else if (event == QLatin1String("ADD_MEMBER")) {
        for (qint64 id : idsOf(extra.value("addedMembers", Json::array())))
            addId((*g)["members"], id);
    } else if (event == QLatin1String("REMOVE_MEMBER")) {
        QList<qint64> gone = idsOf(extra.value("removedMembers", Json::array()));
        if (auto kicked = json::intOpt(extra.value("kickedId", Json())))
            gone.append(*kicked);
        // Leaving the group also ends an admin role; otherwise the id would still be an admin if
        // that user were added again.
        removeIds((*g)["members"], gone);
        removeIds((*g)["admins"], gone);
    } else if (event == QLatin1String("SET_ADMIN")) {
        for (qint64 id : idsOf(extra.value("members", Json::array())))
            addId((*g)["admins"], id);
    } else if (event == QLatin1String("REMOVE_ADMIN")) {
        // The event names a single member, which is wrapped in an array because idsOf reads only
        // arrays.
        removeIds((*g)["admins"], idsOf(Json::array({extra.value("member", Json::object())})));
    } else if (event == QLatin1String("TRANSFER_OWNER")) {
        (*g)["ownerId"] = json::int64(extra, "newOwnerId");
        // The owner is not kept among the admins. The former owner is not added there either and
        // becomes a plain member.
        removeIds((*g)["admins"], {json::int64(extra, "newOwnerId")});
    } else if (event == QLatin1String("QUIT_MEMBER")) {
        removeIds((*g)["members"], {json::int64(extra, "userId")});
        removeIds((*g)["admins"], {json::int64(extra, "userId")});
    } else if (event == QLatin1String("GROUP_DISBAND")) {
        // After this replacement the pointer g is no longer valid, so the branch returns at once
        // with the members noted earlier.
        Json kept = Json::array();
        for (const Json &other : s.state()["groups"])
            if (json::int64(other, "groupId") != groupId)
                kept.push_back(other);
        s.state()["groups"] = kept;
        return before;
    }
    // Old and new members together, each newcomer once: with 1 and 2 before, adding 3 tells 1, 2
    // and 3, while removing 2 still tells 1 and 2. An event name that matches no branch changes
    // nothing but is still told to the members.
    QList<qint64> told = before;
    if (Json *after = groupById(s, groupId))
        for (qint64 id : idsOf((*after)["members"]))
            if (!told.contains(id))
                told.append(id);
    return told;
}

} // namespace

namespace serverevents {

// Only sends the frame; no pending request is kept in the state.
void friendRequest(TestServer &s, qint64 from, qint64 to)
{
    sendFriendFrame(s, to, "FRIEND_REQUEST", Json{{"fromUid", from}});
}

// The pair is stored once, whichever way round it was listed before, but the requester gets the
// frame even if the two were friends already.
void friendAccepted(TestServer &s, qint64 requester, qint64 accepter)
{
    Json &pairs = friendships(s);
    bool known = false;
    for (const Json &p : pairs)
        known = known || (idsOf(p).contains(requester) && idsOf(p).contains(accepter));
    if (!known)
        pairs.push_back(Json::array({requester, accepter}));
    sendFriendFrame(s, requester, "FRIEND_ACCEPTED", Json{{"userId", accepter}});
}

// Drops the pair in either order. Only the target is told, and that happens even if no friendship
// was stored.
void friendRemove(TestServer &s, qint64 actor, qint64 target, const QString &msgId)
{
    Json kept = Json::array();
    for (const Json &p : friendships(s))
        if (!(idsOf(p).contains(actor) && idsOf(p).contains(target)))
            kept.push_back(p);
    s.state()["friendships"] = kept;
    sendFriendFrame(s, target, "FRIEND_REMOVE", Json{{"actorUid", actor}, {"msgId", json::toStd(msgId)}});
}

// The stored friendship stays as it is; blocking is only a frame to the target.
void friendBlocked(TestServer &s, qint64 actor, qint64 target)
{
    sendFriendFrame(s, target, "FRIEND_BLOCKED", Json{{"actorUid", actor}});
}

// Changes the state first and then pushes one identical frame to each user the change returned,
// with extra passed on as it came. Routes that alter members call this instead of editing the
// group themselves, so state and frames agree.
void groupEvent(TestServer &s, qint64 groupId, const QString &event, const Json &extra)
{
    const Json frame{{"type", "GROUP_EVENT"},
                     {"data", Json{{"event", json::toStd(event)}, {"groupId", groupId}, {"extra", extra}}}};
    for (qint64 uid : applyGroupEvent(s, groupId, event, extra))
        s.pushFrame(uid, frame);
}

} // namespace serverevents

void registerFriendGroupRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("POST"), QStringLiteral("/control/friendEvent"), [s](const HttpRequest &req) {
        const Json body = req.json().value_or(Json::object());
        const QString type = json::str(body, "type");
        const qint64 from = json::int64(body, "from"), to = json::int64(body, "to");
        // In all four cases the frame goes to "to". For FRIEND_ACCEPTED "from" is the one who
        // accepts, hence the swapped arguments.
        if (type == QLatin1String("FRIEND_REQUEST"))
            serverevents::friendRequest(*s, from, to);
        else if (type == QLatin1String("FRIEND_ACCEPTED"))
            serverevents::friendAccepted(*s, to, from);
        else if (type == QLatin1String("FRIEND_REMOVE"))
            serverevents::friendRemove(*s, from, to, json::str(body, "msgId"));
        else if (type == QLatin1String("FRIEND_BLOCKED"))
            serverevents::friendBlocked(*s, from, to);
        else
            return HttpReply::fail(400, QStringLiteral("未知事件"));
        return HttpReply::ok();
    });
    server.route(QStringLiteral("POST"), QStringLiteral("/control/pushRaw"), [s](const HttpRequest &req) {
        // A missing or non-numeric uid turns into 0.
        s->pushRaw(req.query.queryItemValue(QStringLiteral("uid")).toLongLong(), req.body);
        return HttpReply::ok();
    });
    server.route(QStringLiteral("POST"), QStringLiteral("/control/groupEvent"), [s](const HttpRequest &req) {
        const Json body = req.json().value_or(Json::object());
        // The reply is a success even when the group is unknown and nobody was told.
        serverevents::groupEvent(*s, json::int64(body, "groupId"), json::str(body, "event"),
                                 body.value("extra", Json::object()));
        return HttpReply::ok();
    });
}
