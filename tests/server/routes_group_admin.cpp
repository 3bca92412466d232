// Group administration: renaming, the notice and the avatar ("/group/update", JSON), appointing
// and dismissing administrators, handing the group over, dissolving it and leaving it (forms).
// Each checks the requester's role from the token, then applies the change by pushing the
// GROUP_EVENT that the clients already handle (friend_group_events.h).
#include "friend_group_events.h"
#include "group_access.h"
#include "utils/graphemes.h"

#include <QDateTime>

using namespace groupaccess;

namespace {

// Serves the POST routes through which members change a group or leave it.
// registerGroupAdminRoutes wraps the handlers in one shared check that resolves the group and
// compares the requester's role first, so a handler starts with a group the requester belongs to
// and tests just its own conditions. The handlers leave the group's JSON alone: once their checks
// pass they hand serverevents::groupEvent the event name and its details, then answer ok. A
// refusal returns before that call, so a rejected request sends no event. Roles are plain numbers:
// 0 member, 1 administrator, 2 owner.
Json person(TestServer *s, qint64 uid) { return Json{{"userId", uid}, {"nickname", json::toStd(nicknameOf(s, uid))}}; }

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// Applies one change per request: name, notice and avatar are tried in that order and the first
// one holding a string wins. A body with both a name and a notice changes the name alone.
HttpReply update(TestServer *s, const HttpRequest &req, Json &g)
{
    const std::optional<Json> body = req.json();
    if (!body || !body->is_object() || !(*body)["groupId"].is_number_integer())
        return HttpReply::fail(400, QStringLiteral("参数错误"));
    // Taken from the group that passed the role check, so the event goes to that same group.
    const qint64 groupId = json::int64(g, "groupId");
    Json extra{{"operatorId", req.uid}, {"nickname", json::toStd(nicknameOf(s, req.uid))}, {"timestamp", now()}};
    if (body->contains("name") && (*body)["name"].is_string()) {
        const QString name = json::str(*body, "name").trimmed();
        const qsizetype n = graphemes::count(name);
        // Counted in graphemes after trimming: an emoji built from several code points uses one of
        // the 20 places, and a name of blanks counts 0 and is refused.
        if (n < 1 || n > 20)
            return HttpReply::fail(400, QStringLiteral("群名称需为1-20个字符"));
        extra["name"] = json::toStd(name);
        serverevents::groupEvent(*s, groupId, QStringLiteral("NAME_UPDATE"), extra);
    } else if (body->contains("notice") && (*body)["notice"].is_string()) {
        const QString notice = json::str(*body, "notice").trimmed();
        // There is no lower limit here, so an empty notice passes and is sent as empty text.
        if (graphemes::count(notice) > 300)
            return HttpReply::fail(400, QStringLiteral("群公告不能超过300字"));
        extra["notice"] = json::toStd(notice);
        serverevents::groupEvent(*s, groupId, QStringLiteral("NOTICE_UPDATE"), extra);
    } else if (body->contains("avatar") && (*body)["avatar"].is_string()) {
        const QString avatar = json::str(*body, "avatar");
        if (avatar.isEmpty() || avatar.size() > 2048)
            return HttpReply::fail(400, QStringLiteral("头像地址无效"));
        extra["avatar"] = json::toStd(avatar);
        serverevents::groupEvent(*s, groupId, QStringLiteral("AVATAR_UPDATE"), extra);
    } else {
        return HttpReply::fail(400, QStringLiteral("参数错误"));
    }
    return HttpReply::ok();
}

// All or nothing: one id that is outside the group or is the owner refuses the whole request,
// because the event is sent after the loop.
HttpReply addAdmins(TestServer *s, const HttpRequest &req, Json &g)
{
    const QList<qint64> ids = idList(req.param(QStringLiteral("memberIds")));
    if (ids.isEmpty())
        return HttpReply::fail(400, QStringLiteral("请选择成员"));
    Json fresh = Json::array();
    for (qint64 id : ids) {
        if (!contains(g["members"], id))
            return HttpReply::fail(400, QStringLiteral("该用户不在群中"));
        if (roleOf(g, id) == 2)
            return HttpReply::fail(400, QStringLiteral("群主不能设为管理员"));
        // Existing administrators are skipped without an error. With ids 5 and 6, where 5 already
        // has role 1, the event names just 6; if both have it, no event is sent and the reply is
        // still ok.
        if (roleOf(g, id) == 0)
            fresh.push_back(person(s, id));
    }
    if (!fresh.empty())
        serverevents::groupEvent(*s, json::int64(g, "groupId"), QStringLiteral("SET_ADMIN"),
                                 Json{{"members", fresh}, {"operatorId", req.uid}, {"timestamp", now()}});
    return HttpReply::ok();
}

HttpReply removeAdmin(TestServer *s, const HttpRequest &req, Json &g)
{
    bool ok = false;
    const qint64 member = req.param(QStringLiteral("memberId")).toLongLong(&ok);
    if (!ok || roleOf(g, member) != 1 || !contains(g["members"], member))
        return HttpReply::fail(400, QStringLiteral("该成员不是管理员"));
    serverevents::groupEvent(*s, json::int64(g, "groupId"), QStringLiteral("REMOVE_ADMIN"),
                             Json{{"member", person(s, member)}, {"operatorId", req.uid}, {"timestamp", now()}});
    return HttpReply::ok();
}

HttpReply transfer(TestServer *s, const HttpRequest &req, Json &g)
{
    bool ok = false;
    const qint64 target = req.param(QStringLiteral("newOwnerId")).toLongLong(&ok);
    // The target may hold any role below owner, but must be in the group and differ from the
    // requester, who is the present owner.
    if (!ok || target == req.uid || !contains(g["members"], target))
        return HttpReply::fail(400, QStringLiteral("只能转让给群内其他成员"));
    serverevents::groupEvent(*s, json::int64(g, "groupId"), QStringLiteral("TRANSFER_OWNER"),
                             Json{{"oldOwnerId", req.uid},
                                  {"newOwnerId", target},
                                  {"oldOwnerName", json::toStd(nicknameOf(s, req.uid))},
                                  {"newOwnerName", json::toStd(nicknameOf(s, target))},
                                  {"timestamp", now()}});
    return HttpReply::ok();
}

// Has no check of its own; it relies on the minimum role 2 given at registration.
HttpReply dissolve(TestServer *s, const HttpRequest &req, Json &g)
{
    serverevents::groupEvent(*s, json::int64(g, "groupId"), QStringLiteral("GROUP_DISBAND"),
                             Json{{"operatorId", req.uid}, {"timestamp", now()}});
    return HttpReply::ok();
}

HttpReply quit(TestServer *s, const HttpRequest &req, Json &g)
{
    // The route admits role 0 and above, so the owner has to be turned away here, or the group
    // would be left without one.
    if (roleOf(g, req.uid) == 2)
        return HttpReply::fail(400, QStringLiteral("群主请先转让群主或解散群聊"));
    serverevents::groupEvent(*s, json::int64(g, "groupId"), QStringLiteral("QUIT_MEMBER"),
                             Json{{"userId", req.uid}, {"nickname", json::toStd(nicknameOf(s, req.uid))},
                                  {"timestamp", now()}});
    return HttpReply::ok();
}

} // namespace

void registerGroupAdminRoutes(TestServer &server)
{
    TestServer *s = &server;
    using Handler = HttpReply (*)(TestServer *, const HttpRequest &, Json &);
    // Each route runs for a member of the group who holds at least `minRole` in it.
    const auto post = [&server, s](const char *path, int minRole, Handler handler) {
        // The handler runs after this function has returned, so it captures copies and the server
        // pointer, not references to locals.
        server.route(QStringLiteral("POST"), QString::fromLatin1(path), [s, minRole, handler](const HttpRequest &req) {
            HttpReply refusal;
            Json *g = memberGroup(s, req, refusal);
            if (!g)
                return refusal;
            if (roleOf(*g, req.uid) < minRole)
                return HttpReply::fail(403, minRole == 2 ? QStringLiteral("只有群主可以执行此操作")
                                                         : QStringLiteral("只有群主和管理员可以修改群资料"));
            return handler(s, req, *g);
        });
    };
    post("/api/group/update", 1, update);
    post("/api/group/add-admin", 2, addAdmins);
    post("/api/group/remove-admin", 2, removeAdmin);
    post("/api/group/transfer", 2, transfer);
    post("/api/group/dissolve", 2, dissolve);
    post("/api/group/quit", 0, quit);
}
