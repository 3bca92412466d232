// Groups: creating one, the user's list, one group, its members, and removing and inviting members.
#include "friend_group_events.h"
#include "group_access.h"

#include <QDateTime>

namespace groupaccess {

// An entry without a readable integer matches no uid, not even 0, because an empty optional never
// equals a number. A list that is not an array contains nobody.
bool contains(const Json &list, qint64 uid)
{
    if (!list.is_array())
        return false;
    for (const Json &v : list)
        if (json::intOpt(v) == uid)
            return true;
    return false;
}

// 2 is the owner, 1 an admin, 0 everyone else, including users outside the group, so membership
// has to be checked separately. Ownership is tested first and wins over an entry among the admins.
int roleOf(const Json &g, qint64 uid)
{
    if (json::int64(g, "ownerId") == uid)
        return 2;
    return contains(g.value("admins", Json::array()), uid) ? 1 : 0;
}

// Blanks around a number are fine and parts that are not numbers are skipped: "12, x,,15" gives 12
// and 15. Repeated ids are kept, and the result may be empty.
QList<qint64> idList(const QString &text)
{
    QList<qint64> out;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok)
            out.append(id);
    }
    return out;
}

QString nicknameOf(TestServer *s, qint64 uid) { return json::str(s->publicUser(uid), "nickname"); }

HttpReply notSignedIn() { return HttpReply::fail(401, QStringLiteral("登录已失效，请重新登录"), 401); }

// The common gate of the routes on one group: sign-in first, then the group's existence, then
// membership. Either it returns the group and leaves refusal untouched, or it returns null with
// refusal filled in, which the caller must send back. The pointer leads into the server's state,
// so edits through it last.
Json *memberGroup(TestServer *s, const HttpRequest &req, HttpReply &refusal)
{
    if (!req.uid) {
        refusal = notSignedIn();
        return nullptr;
    }
    Json *g = s->groupById(req.param(QStringLiteral("groupId")).toLongLong());
    if (!g) {
        refusal = HttpReply::fail(404, QStringLiteral("群不存在"));
        return nullptr;
    }
    if (!contains((*g)["members"], req.uid)) {
        refusal = HttpReply::fail(403, QStringLiteral("你不在该群中"));
        return nullptr;
    }
    return g;
}

} // namespace groupaccess

using namespace groupaccess;

namespace {

// The form in which clients see a group: members appear only as a count, and admins not at all.
// Both times are fixed values.
Json groupRecord(const Json &g)
{
    return Json{{"groupId", json::int64(g, "groupId")},
                {"name", g.value("name", std::string())},
                {"avatar", g.value("avatar", std::string())},
                {"ownerId", json::int64(g, "ownerId")},
                {"notice", g.value("notice", std::string())},
                {"createdAt", 1700000000000LL},
                {"updatedAt", 1700000000000LL},
                {"memberCount", g.value("members", Json::array()).size()}};
}

} // namespace

void registerGroupRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("GET"), QStringLiteral("/api/group/list"), [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        Json list = Json::array();
        // Without any groups the answer is an empty array, not an error.
        if (s->state().contains("groups"))
            for (const Json &g : s->state()["groups"])
                if (contains(g.value("members", Json::array()), req.uid))
                    list.push_back(groupRecord(g));
        return HttpReply::ok(list);
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/api/group/info"), [s](const HttpRequest &req) {
        HttpReply refusal;
        Json *g = memberGroup(s, req, refusal);
        return g ? HttpReply::ok(groupRecord(*g)) : refusal;
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/api/group/members"), [s](const HttpRequest &req) {
        HttpReply refusal;
        Json *g = memberGroup(s, req, refusal);
        if (!g)
            return refusal;
        Json list = Json::array();
        for (const Json &m : (*g)["members"]) {
            const qint64 uid = json::intOpt(m).value_or(0);
            const Json u = s->publicUser(uid);
            // An empty or missing avatar is sent as null rather than as an empty text.
            const std::string avatar = u.value("avatar", std::string());
            list.push_back(Json{{"userId", uid},
                                {"nickname", u.value("nickname", std::string())},
                                {"avatar", avatar.empty() ? Json() : Json(avatar)},
                                {"role", roleOf(*g, uid)}});
        }
        return HttpReply::ok(list);
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/group/kick"), [s](const HttpRequest &req) {
        HttpReply refusal;
        Json *g = memberGroup(s, req, refusal);
        if (!g)
            return refusal;
        const int myRole = roleOf(*g, req.uid);
        const QList<qint64> ids = idList(req.param(QStringLiteral("memberIds")));
        // Also reached when the text held no valid number at all.
        if (ids.isEmpty())
            return HttpReply::fail(400, QStringLiteral("请选择成员"));
        // Every id is checked before anything changes, so one refusal leaves the whole group as it
        // was. The caller must outrank each target: an admin (1) can remove a plain member (0) but
        // not another admin or the owner, and a plain member can remove nobody, since 0 >= 0.
        for (qint64 id : ids)
            if (id == req.uid || roleOf(*g, id) >= myRole)
                return HttpReply::fail(403, QStringLiteral("没有权限移除该成员"));
        // The members' clients (the removed ones too) hear of it; the event applies it here.
        Json removed = Json::array(), info = Json::array();
        // Users outside the group have role 0 and so pass the check above; they are skipped here
        // and do not appear in the event.
        for (qint64 id : ids) {
            if (!contains((*g)["members"], id))
                continue;
            removed.push_back(id);
            info.push_back(Json{{"userId", id}, {"nickname", json::toStd(nicknameOf(s, id))}});
        }
        // If none of the ids was a member, no event goes out and the call still succeeds. The
        // group id is read before the event changes the group.
        if (!removed.empty())
            serverevents::groupEvent(*s, json::int64(*g, "groupId"), QStringLiteral("REMOVE_MEMBER"),
                                     Json{{"removedMembers", removed},
                                          {"removedInfo", info},
                                          {"operatorId", req.uid},
                                          {"operatorName", json::toStd(nicknameOf(s, req.uid))},
                                          {"timestamp", QDateTime::currentMSecsSinceEpoch()}});
        return HttpReply::ok();
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/group/invite"), [s](const HttpRequest &req) {
        HttpReply refusal;
        Json *g = memberGroup(s, req, refusal);
        if (!g)
            return refusal;
        // Any member may invite; no role is asked for, unlike when removing.
        const QList<qint64> ids = idList(req.param(QStringLiteral("inviteeIds")));
        if (ids.isEmpty())
            return HttpReply::fail(400, QStringLiteral("请选择成员"));
        Json added = Json::array();
        // An unknown user refuses the whole invitation, and nobody has been added by then because
        // the loop only collects. People already in the group are passed over, so inviting only
        // them succeeds without an event.
        for (qint64 id : ids) {
            if (!s->userById(id))
                return HttpReply::fail(404, QStringLiteral("用户不存在"));
            if (!contains((*g)["members"], id))
                added.push_back(Json{{"userId", id}, {"nickname", json::toStd(nicknameOf(s, id))}, {"role", 0}});
        }
        // Told to every member, the new ones included; the event applies it here.
        if (!added.empty())
            serverevents::groupEvent(*s, json::int64(*g, "groupId"), QStringLiteral("ADD_MEMBER"),
                                     Json{{"addedMembers", added},
                                          {"inviterId", req.uid},
                                          {"inviterName", json::toStd(nicknameOf(s, req.uid))},
                                          {"timestamp", QDateTime::currentMSecsSinceEpoch()}});
        return HttpReply::ok();
    });

    // The creator and the listed members (all texts) form the group; the id is a number.
    server.route(QStringLiteral("POST"), QStringLiteral("/api/group/create"), [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        // The input is read from a JSON body here, not from request parameters as in the routes
        // above.
        const std::optional<Json> body = req.json();
        if (!body || !body->is_object())
            return HttpReply::fail(400, QStringLiteral("参数错误"));
        // All four keys must be present as texts, though only the name must be non-empty. An empty
        // "memberIds" makes a group of the creator alone.
        for (const char *key : {"groupName", "avatar", "notice", "memberIds"})
            if (!body->contains(key) || !(*body)[key].is_string())
                return HttpReply::fail(400, QStringLiteral("参数错误"));
        const QString name = json::str(*body, "groupName").trimmed();
        if (name.isEmpty())
            return HttpReply::fail(400, QStringLiteral("群名称不能为空"));
        // The creator comes first, and the check in the loop keeps out repeated ids as well as the
        // creator's own. An unknown user ends the request before the group is stored.
        Json members = Json::array({req.uid});
        for (qint64 id : idList(json::str(*body, "memberIds"))) {
            if (!s->userById(id))
                return HttpReply::fail(404, QStringLiteral("用户不存在"));
            if (!contains(members, id))
                members.push_back(id);
        }
        // One above the highest id in use, and at least 3001: groups 3001 and 3007 give 3008. If
        // the group with the highest id is disbanded, its number is given out again.
        qint64 next = 3001;
        for (const Json &g : s->state().value("groups", Json::array()))
            next = std::max(next, json::int64(g, "groupId") + 1);
        Json group{{"groupId", next}, {"name", json::toStd(name)}, {"ownerId", req.uid}, {"notice", ""},
                   {"avatar", (*body)["avatar"]}, {"members", members}, {"admins", Json::array()}};
        // Stored directly, without going through groupEvent, so no frame is pushed to the members;
        // the creator learns the new id from the reply.
        s->state()["groups"].push_back(group);
        return HttpReply::ok(groupRecord(group));
    });

    registerGroupAdminRoutes(server);
}
