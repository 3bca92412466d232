// The mobile interface's account requests: SMS codes, registration and password reset;
// and a control that shows the newest desktop sign-in code as a picture, for the fake
// camera of the mobile scanner.
#include "test_server.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

namespace {

// Handles a phone-based account flow: sendCode stores a code under its scene and phone, and
// register or forgetPassword later takes it back out through takeCode. Everything lives in the
// server's shared JSON state, with pending codes under "_smsCodes" and accounts under "users". A
// client must therefore call sendCode with the matching scene before either of the other two
// requests can succeed. The code is this constant, so tests can go through the flow without
// receiving a message. The last route is separate and draws the current scan code as an image.
const char *const kDemoCode = "123456";

// Returns a reference into the shared state, creating the object when it is absent or of another
// type. Writing through the reference changes the stored codes directly.
Json &codes(TestServer *s)
{
    Json &st = s->state();
    if (!st.contains("_smsCodes") || !st["_smsCodes"].is_object())
        st["_smsCodes"] = Json::object();
    return st["_smsCodes"];
}

// The scene is part of the key, so a code sent for "register" does not pass for "forgetPwd", and
// one phone can have both pending.
std::string codeKey(const QString &phone, const QString &scene) { return json::toStd(scene + u':' + phone); }

bool phoneTaken(TestServer *s, const QString &phone)
{
    for (const Json &u : s->state().value("users", Json::array()))
        if (json::str(u, "phone") == phone)
            return true;
    return false;
}

// A code is good once: the one sent for this phone and scene.
bool takeCode(TestServer *s, const QString &phone, const QString &scene, const QString &code)
{
    Json &all = codes(s);
    const std::string key = codeKey(phone, scene);
    // A wrong code leaves the stored one in place, so the user can try again; a match erases it,
    // and a second use then fails on the missing key.
    if (!all.contains(key) || json::toQString(all[key].get<std::string>()) != code)
        return false;
    all.erase(key);
    return true;
}

} // namespace

void registerMobileAuthRoutes(TestServer &server)
{
    TestServer *s = &server;
    server.route(QStringLiteral("POST"), QStringLiteral("/api/sms/sendCode"), [s](const HttpRequest &req) {
        const QString phone = req.param(QStringLiteral("phone"));
        const QString scene = req.param(QStringLiteral("scene"));
        static const QRegularExpression digits(QStringLiteral("^1[0-9]{10}$"));
        if (!digits.match(phone).hasMatch())
            return HttpReply::fail(400, QStringLiteral("手机号格式不正确"));
        if (scene == QLatin1String("register") && phoneTaken(s, phone))
            return HttpReply::fail(400, QStringLiteral("该手机号已注册"));
        if (scene == QLatin1String("forgetPwd") && !phoneTaken(s, phone))
            return HttpReply::fail(400, QStringLiteral("该手机号未注册"));
        // The two checks above apply to their own scene, so an unknown scene falls through to here
        // and no code is stored for it.
        if (scene != QLatin1String("register") && scene != QLatin1String("forgetPwd"))
            return HttpReply::fail(400, QStringLiteral("场景无效"));
        // Sending again overwrites the pending entry, so there is at most one code per scene and
        // phone.
        codes(s)[codeKey(phone, scene)] = kDemoCode;
        return HttpReply::ok();
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), [s](const HttpRequest &req) {
        const auto body = req.json();
        if (!body || !body->is_object())
            return HttpReply::fail(400, QStringLiteral("请求格式错误"));
        const QString username = json::str(*body, "username");
        const QString password = json::str(*body, "password");
        const QString phone = json::str(*body, "phone");
        if (username.isEmpty() || password.isEmpty() || phone.isEmpty())
            return HttpReply::fail(400, QStringLiteral("请填写完整的必填信息"));
        if (s->userByName(username))
            return HttpReply::fail(400, QStringLiteral("用户名已存在"));
        if (phoneTaken(s, phone))
            return HttpReply::fail(400, QStringLiteral("该手机号已注册"));
        // Comes after the other checks because success uses the code up: a taken username is
        // reported first, and the user can pick another name and still use the same code.
        if (!takeCode(s, phone, QStringLiteral("register"), json::str(*body, "smsCode")))
            return HttpReply::fail(400, QStringLiteral("验证码错误或已过期"));
        // The id is drawn once nothing can be refused any more; it also forms the token, so user
        // 42 gets "token-42".
        const qint64 uid = s->nextId();
        const QString nickname = json::str(*body, "nickname");
        Json user{{"userId", uid},
                  {"username", json::toStd(username)},
                  {"nickname", json::toStd(nickname.isEmpty() ? username : nickname)},
                  {"avatar", ""},
                  {"phone", json::toStd(phone)},
                  {"email", json::toStd(json::str(*body, "email"))},
                  {"password", json::toStd(password)},
                  {"token", "token-" + std::to_string(uid)}};
        Json &st = s->state();
        if (!st.contains("users") || !st["users"].is_array())
            st["users"] = Json::array();
        st["users"].push_back(user);
        // The demo's new users start with its helper 小霁 as their friend.
        if (s->demo() && st.contains("botUserId")) {
            if (!st.contains("friendships") || !st["friendships"].is_array())
                st["friendships"] = Json::array();
            st["friendships"].push_back(Json::array({json::int64(st, "botUserId"), uid}));
        }
        // Looks the user up by id, so it has to follow the push into "users".
        return HttpReply::ok(s->publicUser(uid));
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/user/forgetPassword"), [s](const HttpRequest &req) {
        const auto body = req.json();
        if (!body || !body->is_object())
            return HttpReply::fail(400, QStringLiteral("请求格式错误"));
        const QString phone = json::str(*body, "phone");
        const QString password = json::str(*body, "newPassword");
        // takeCode calls codes again further down, while `user` still points into the state; by
        // then the key exists and nothing is added.
        codes(s); // made before any pointer into the state is taken: adding a key may move them
        Json *user = nullptr;
        for (Json &u : s->state()["users"])
            if (json::str(u, "phone") == phone)
                user = &u;
        if (!user)
            return HttpReply::fail(400, QStringLiteral("该手机号未注册"));
        if (!takeCode(s, phone, QStringLiteral("forgetPwd"), json::str(*body, "code")))
            return HttpReply::fail(400, QStringLiteral("验证码错误或已过期"));
        if (password.size() < 6)
            return HttpReply::fail(400, QStringLiteral("新密码至少6位"));
        (*user)["password"] = json::toStd(password);
        return HttpReply::ok();
    });

    // Not part of the API: the newest desktop code that still waits for a phone, as a PNG
    // (plain white once it has been used or has expired), so a fake camera can look at it.
    server.route(QStringLiteral("GET"), QStringLiteral("/control/latest-scan-qr.png"), [s](const HttpRequest &) {
        const QString qrId = latestScanId(*s);
        const Json &all = s->state().value("_scans", Json::object());
        // An empty id or an unknown scan gives an empty status, which leads to the white picture
        // below.
        const std::string status = qrId.isEmpty() ? std::string() : all.value(json::toStd(qrId), Json::object()).value("status", std::string());
        if (status == "waiting" || status == "scanned")
            return HttpReply::raw(200, scanQrPng(QStringLiteral("velmora://scan?qrId=") + qrId), "image/png");
        // Still a valid PNG with status 200, so the reader gets an image without a code in it, not
        // an error.
        QImage blank(240, 240, QImage::Format_RGB32);
        blank.fill(Qt::white);
        return HttpReply::raw(200, encodeImage(blank), "image/png");
    });
}
