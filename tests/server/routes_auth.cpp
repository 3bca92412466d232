// Password sign-in and the friend list.
#include "test_server.h"

namespace {
HttpReply notSignedIn() { return HttpReply::fail(401, QStringLiteral("登录已失效，请重新登录"), 401); }

// `uid` put `other` on his block list.
bool blockedBy(const Json &state, qint64 uid, qint64 other)
{
    if (!state.contains("blocks") || !state["blocks"].is_array())
        return false;
    for (const Json &b : state["blocks"])
        if (b.is_array() && b.size() == 2 && b[0] == uid && b[1] == other)
            return true;
    return false;
}
} // namespace

void registerAuthRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("POST"), QStringLiteral("/api/auth/login"), [s](const HttpRequest &req) {
        const auto body = req.json();
        if (!body || !body->is_object())
            return HttpReply::fail(400, QStringLiteral("请求格式错误"));
        Json *user = s->userByName(json::str(*body, "username"));
        if (!user || user->value("deleted", false) || json::str(*user, "password") != json::str(*body, "password"))
            return HttpReply::fail(400, QStringLiteral("用户名或密码错误"));
        const qint64 uid = json::int64(*user, "userId");
        // The reply first: noting the sign-in adds to the state, which may move `user`.
        const Json reply{{"user", s->publicUser(uid)}, {"token", user->value("token", std::string())}};
        noteDemoSignIn(*s, uid, json::str(*body, "deviceId"));
        return HttpReply::ok(reply);
    });

    // Friend records carry the owner, so the client can store them as they come, and the
    // friendship's status: 2 for a friend the signed-in user blocked, else 1.
    server.route(QStringLiteral("GET"), QStringLiteral("/api/friend/list"), [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        Json list = Json::array();
        const Json &st = s->state();
        if (st.contains("friendships")) {
            for (const Json &pair : st["friendships"]) {
                if (!pair.is_array() || pair.size() != 2)
                    continue;
                const qint64 a = pair[0].get<qint64>(), b = pair[1].get<qint64>();
                const qint64 other = a == req.uid ? b : b == req.uid ? a : 0;
                if (!other)
                    continue;
                const Json u = s->publicUser(other);
                // The remark set through "/friend/remark", if any.
                const std::string remarkKey = std::to_string(req.uid) + ":" + std::to_string(other);
                const Json remark = st.contains("remarks") ? st["remarks"].value(remarkKey, Json()) : Json();
                list.push_back(Json{{"ownerId", req.uid},
                                    {"friendId", other},
                                    {"name", u.value("nickname", std::string())},
                                    {"remark", remark},
                                    {"avatar", u.value("avatar", std::string())},
                                    {"status", blockedBy(st, req.uid, other) ? 2 : 1},
                                    {"createdAt", 1700000000000LL}});
            }
        }
        return HttpReply::ok(list);
    });
}
