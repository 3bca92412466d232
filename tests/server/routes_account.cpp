// Friends, the signed-in user's profile and account, chat backups, versions and
// installer downloads.
#include "test_server.h"

#include <QRandomGenerator>

namespace {

HttpReply notSignedIn() { return HttpReply::fail(401, QStringLiteral("登录已失效，请重新登录"), 401); }

Json &arrayAt(Json &state, const char *key)
{
    if (!state.contains(key) || !state[key].is_array())
        state[key] = Json::array();
    return state[key];
}

bool areFriends(Json &state, qint64 a, qint64 b)
{
    for (const Json &pair : arrayAt(state, "friendships"))
        if (pair.is_array() && pair.size() == 2
            && ((pair[0] == a && pair[1] == b) || (pair[0] == b && pair[1] == a)))
            return true;
    return false;
}

void removeFriendship(Json &state, qint64 a, qint64 b)
{
    Json kept = Json::array();
    for (const Json &pair : arrayAt(state, "friendships"))
        if (!(pair.is_array() && pair.size() == 2 && ((pair[0] == a && pair[1] == b) || (pair[0] == b && pair[1] == a))))
            kept.push_back(pair);
    state["friendships"] = kept;
}

qint64 idParam(const HttpRequest &req, const QString &key) { return req.param(key).toLongLong(); }

bool hasBlocked(Json &state, qint64 uid, qint64 other)
{
    for (const Json &b : arrayAt(state, "blocks"))
        if (b.is_array() && b.size() == 2 && b[0] == uid && b[1] == other)
            return true;
    return false;
}

// The remark `uid` gave `other`, or null.
Json remarkOf(TestServer *s, qint64 uid, qint64 other)
{
    const std::string key = std::to_string(uid) + ":" + std::to_string(other);
    return s->state().contains("remarks") ? s->state()["remarks"].value(key, Json()) : Json();
}

// Files served under "/backups/" and "/downloads/", by path.
QHash<QString, QByteArray> &files(TestServer *s)
{
    static QHash<TestServer *, QHash<QString, QByteArray>> all;
    return all[s];
}

} // namespace

void putDownload(TestServer &server, const QString &path, const QByteArray &bytes) { files(&server).insert(path, bytes); }

void registerAccountRoutes(TestServer &server)
{
    TestServer *s = &server;
    const auto get = [s](const char *path, TestServer::HttpHandler h) { s->route(QStringLiteral("GET"), QLatin1String(path), std::move(h)); };
    const auto post = [s](const char *path, TestServer::HttpHandler h) { s->route(QStringLiteral("POST"), QLatin1String(path), std::move(h)); };

    get("/api/friend/detail", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const qint64 id = idParam(req, QStringLiteral("friendId"));
        if (!s->userById(id))
            return HttpReply::fail(404, QStringLiteral("用户不存在"));
        Json u = s->publicUser(id);
        u["isFriend"] = areFriends(s->state(), req.uid, id);
        u["remark"] = remarkOf(s, req.uid, id);
        u["status"] = hasBlocked(s->state(), req.uid, id) ? 2 : 0;
        return HttpReply::ok(u);
    });
    post("/api/friend/request/send", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const qint64 to = idParam(req, QStringLiteral("toUserId"));
        if (!s->userById(to))
            return HttpReply::fail(404, QStringLiteral("用户不存在"));
        if (areFriends(s->state(), req.uid, to))
            return HttpReply::fail(400, QStringLiteral("你们已经是好友"));
        arrayAt(s->state(), "friendRequests")
            .push_back(Json{{"requestId", s->nextId()}, {"fromUserId", req.uid}, {"toUserId", to},
                            {"content", json::toStd(req.param(QStringLiteral("content")))}, {"status", 0},
                            {"fromUser", s->publicUser(req.uid)}});
        return HttpReply::fail(200, QStringLiteral("好友申请已发送"));
    });
    post("/api/friend/request/cancel", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        // The sender withdraws a request; the receiver deletes one from its list.
        const qint64 id = idParam(req, QStringLiteral("requestId"));
        bool received = false;
        Json kept = Json::array();
        for (const Json &r : arrayAt(s->state(), "friendRequests")) {
            if (json::int64(r, "requestId") == id && json::int64(r, "fromUserId") == req.uid)
                continue;
            if (json::int64(r, "requestId") == id && json::int64(r, "toUserId") == req.uid) {
                received = true;
                continue;
            }
            kept.push_back(r);
        }
        s->state()["friendRequests"] = kept;
        return HttpReply::fail(200, received ? QStringLiteral("已删除") : QStringLiteral("已撤回"));
    });
    post("/api/friend/request/handle", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const qint64 id = idParam(req, QStringLiteral("requestId"));
        const int status = req.param(QStringLiteral("status")).toInt();
        for (Json &r : arrayAt(s->state(), "friendRequests")) {
            if (json::int64(r, "requestId") != id || json::int64(r, "toUserId") != req.uid)
                continue;
            r["status"] = status;
            if (status == 1)
                arrayAt(s->state(), "friendships").push_back(Json::array({json::int64(r, "fromUserId"), req.uid}));
            return HttpReply::fail(200, status == 1 ? QStringLiteral("已同意") : QStringLiteral("已拒绝"));
        }
        return HttpReply::fail(404, QStringLiteral("申请不存在"));
    });
    get("/api/friend/request/received", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        Json list = Json::array();
        // Each request also carries what the client shows: "id", the sender's "nickname"
        // and "avatar".
        for (const Json &r : arrayAt(s->state(), "friendRequests")) {
            if (json::int64(r, "toUserId") != req.uid)
                continue;
            Json shown = r;
            const Json from = s->publicUser(json::int64(r, "fromUserId"));
            shown["id"] = json::int64(r, "requestId");
            shown["nickname"] = from.value("nickname", std::string());
            shown["avatar"] = from.value("avatar", std::string());
            list.push_back(shown);
        }
        return HttpReply::ok(list);
    });
    post("/api/friend/block", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const qint64 id = idParam(req, QStringLiteral("friendId"));
        if (!hasBlocked(s->state(), req.uid, id))
            arrayAt(s->state(), "blocks").push_back(Json::array({req.uid, id}));
        return HttpReply::fail(200, QStringLiteral("已拉黑"));
    });
    post("/api/friend/unblock", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        Json kept = Json::array();
        const qint64 id = idParam(req, QStringLiteral("friendId"));
        for (const Json &b : arrayAt(s->state(), "blocks"))
            if (!(b[0] == req.uid && b[1] == id))
                kept.push_back(b);
        s->state()["blocks"] = kept;
        return HttpReply::fail(200, QStringLiteral("已取消拉黑"));
    });
    get("/api/friend/block-list", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        Json list = Json::array();
        for (const Json &b : arrayAt(s->state(), "blocks"))
            if (b[0] == req.uid) {
                Json u = s->publicUser(b[1].get<qint64>());
                u["remark"] = remarkOf(s, req.uid, b[1].get<qint64>());
                list.push_back(u);
            }
        return HttpReply::ok(list);
    });
    post("/api/friend/delete", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        removeFriendship(s->state(), req.uid, idParam(req, QStringLiteral("friendId")));
        return HttpReply::fail(200, QStringLiteral("已删除"));
    });
    post("/api/friend/remark", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const qint64 id = idParam(req, QStringLiteral("friendId"));
        if (!areFriends(s->state(), req.uid, id))
            return HttpReply::fail(400, QStringLiteral("对方不是你的好友"));
        s->state()["remarks"][std::to_string(req.uid) + ":" + std::to_string(id)] =
            json::toStd(req.param(QStringLiteral("remark")));
        return HttpReply::fail(200, QStringLiteral("备注已更新"));
    });
    get("/api/friend/search", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const QString keyword = req.query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded);
        Json list = Json::array();
        for (const Json &u : s->state()["users"]) {
            const QString name = json::str(u, "username"), nick = json::str(u, "nickname"), phone = json::str(u, "phone");
            if (u.value("deleted", false))
                continue;
            // The user's privacy switches decide whether the ID or the number finds them.
            const bool byId = name == keyword && u.value("allowIdSearch", true);
            const bool byPhone = phone == keyword && u.value("allowPhoneSearch", true);
            if (byId || byPhone || nick.contains(keyword))
                list.push_back(s->publicUser(json::int64(u, "userId")));
        }
        return HttpReply::ok(list);
    });

    get("/api/user/info", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        Json u = s->publicUser(req.uid);
        const Json *full = s->userById(req.uid);
        u["allowIdSearch"] = full->value("allowIdSearch", true);
        u["allowPhoneSearch"] = full->value("allowPhoneSearch", true);
        return HttpReply::ok(u);
    });
    post("/api/user/update-avatar", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        (*s->userById(req.uid))["avatar"] = json::toStd(req.form().value(QStringLiteral("avatarUrl")));
        return HttpReply::ok();
    });
    post("/api/user/update-nickname", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const QString nickname = req.form().value(QStringLiteral("nickname"));
        if (nickname.trimmed().isEmpty())
            return HttpReply::fail(400, QStringLiteral("昵称不能为空"));
        (*s->userById(req.uid))["nickname"] = json::toStd(nickname);
        return HttpReply::ok();
    });
    post("/api/user/update", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const auto body = req.json();
        if (!body || !body->is_object())
            return HttpReply::fail(400, QStringLiteral("请求格式错误"));
        Json &u = *s->userById(req.uid);
        for (const char *key : {"allowPhoneSearch", "allowIdSearch"})
            if (body->contains(key) && (*body)[key].is_boolean())
                u[key] = (*body)[key];
        return HttpReply::ok();
    });
    post("/api/auth/delete", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        // Gone for good: no sign-in, no search, and the name and number may register again.
        Json &u = *s->userById(req.uid);
        u["token"] = "";
        u["phone"] = "";
        u["username"] = "";
        u["deleted"] = true;
        return HttpReply::ok();
    });

    // Backups: the address is a capability, served without the bearer token.
    post("/api/backup/upload", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        for (const MultipartPart &p : req.multipart()) {
            if (p.name != QLatin1String("file"))
                continue;
            const QString path = QStringLiteral("/backups/%1/%2/%3").arg(req.uid).arg(s->nextId()).arg(p.fileName);
            files(s).insert(path, p.data);
            const QString url = s->baseUrl() + path + QStringLiteral("?sig=%1").arg(QRandomGenerator::global()->generate64());
            s->state()["latestBackup"][std::to_string(req.uid)] = json::toStd(url);
            return HttpReply::ok(Json{{"backupUrl", json::toStd(url)}});
        }
        return HttpReply::fail(400, QStringLiteral("缺少文件"));
    });
    get("/api/backup/latest", [s](const HttpRequest &req) {
        if (!req.uid)
            return notSignedIn();
        const Json &latest = s->state().contains("latestBackup") ? s->state()["latestBackup"] : Json::object();
        const std::string key = std::to_string(req.uid);
        if (!latest.contains(key))
            return HttpReply::raw(200, R"({"code":200,"message":"暂无备份"})");
        return HttpReply::ok(Json{{"backupUrl", latest[key]}});
    });

    // The reply of "/version/latest" is the state's "versionReply" (default: no update).
    get("/api/version/latest", [s](const HttpRequest &req) {
        if (req.query.queryItemValue(QStringLiteral("platform")).isEmpty())
            return HttpReply::fail(400, QStringLiteral("缺少平台"));
        const Json &st = s->state();
        return HttpReply::ok(st.contains("versionReply") ? st["versionReply"] : Json{{"needUpdate", false}});
    });

    const auto serveFile = [s](const HttpRequest &req) {
        const auto it = files(s).constFind(req.path);
        if (it == files(s).constEnd())
            return HttpReply::raw(404, "not found", "text/plain");
        return HttpReply::raw(200, *it, "application/octet-stream");
    };
    get("/backups/*", serveFile);
    get("/downloads/*", serveFile);
}
