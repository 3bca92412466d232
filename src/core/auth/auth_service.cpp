#include "core/auth/auth_service.h"

#include "core/api/api_client.h"
#include "core/app/server_config.h"
#include "core/app/startup_toasts.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_store.h"
#include "utils/shown_text.h"
#include "core/db/db_file.h"
#include "core/db/db_helper.h"
#include "core/device/device_info.h"
#include "core/ws/ws_client.h"
#include "utils/pinyin.h"

#include <QDebug>
#include <array>
#include <exception>

namespace {
std::array<AuthService::StoreClear, 3> &storeClears()
{
    static std::array<AuthService::StoreClear, 3> clears;
    return clears;
}

std::function<void()> &signOutEnd()
{
    static std::function<void()> end;
    return end;
}

// Opens the user's database; tells the user when it had to be recreated, or when it cannot
// be opened (then throws).
void openUserDatabase(qint64 uid)
{
    DBHelper &db = DBHelper::instance();
    try {
        db.switchUser(uid);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DB] ❌ 无法打开用户数据库: ") + QString::fromUtf8(e.what());
        startuptoasts::show(QStringLiteral("无法打开本地数据库，请检查磁盘空间和文件权限"));
        throw;
    }
    if (dbfile::takeRecreated())
        startuptoasts::show(QStringLiteral("本地数据库已损坏，已重新创建"));
    // The user's lists and avatars convert names from now on.
    pinyin::prepareInBackground();
}

} // namespace

AuthService &AuthService::instance()
{
    static AuthService self;
    return self;
}

void AuthService::registerStoreClear(StoreSlot slot, StoreClear clear) { storeClears()[size_t(slot)] = std::move(clear); }

void AuthService::registerSignOutEnd(std::function<void()> end) { signOutEnd() = std::move(end); }

QCoro::Task<bool> AuthService::initAuth()
{
    AuthStore &store = AuthStore::instance();
    const bool current = co_await store.load();
    if (!current || !store.isLogin()) // a sign-in meanwhile opened its own session
        co_return false;
    openUserDatabase(store.uid());
    co_await _connectWS(store.token());
    co_return true;
}


QCoro::Task<void> AuthService::_connectWS(QString token)
{
    if (token.isEmpty())
        co_return;
    try {
        WSClient &ws = WSClient::instance();
        ws.resetForNewLogin();
        ws.connect(ServerConfig::wsUrl, token);
    } catch (...) {
        // The link retries by itself.
    }
}

QCoro::Task<void> AuthService::saveUser(QString token, Json user, QString deviceId)
{
    const auto uid = json::intOpt(user.value("userId", Json()));
    if (!uid)
        throw std::runtime_error("user without userId");
    AuthStore::Session s;
    s.uid = *uid;
    s.token = token;
    // Read no further than the session keeps (a megabyte from the server is decoded as its start).
    s.username = showntext::boundedField(user, "username");
    s.nickname = showntext::boundedField(user, "nickname");
    s.avatar = json::str(user, "avatar");
    s.deviceId = deviceId;
    s.platform = DeviceInfo::platform();
    co_await AuthStore::instance().save(s);
    std::exception_ptr failed;
    try {
        openUserDatabase(*uid);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // Without its database the session is of no use: it is not kept for the next start.
        co_await AuthStore::instance().clear();
        std::rethrow_exception(failed);
    }
    co_await _connectWS(token);
}

QCoro::Task<bool> AuthService::login(QString username, QString password)
{
    try {
        const QString deviceId = DeviceInfo::getDeviceId();
        Json body;
        body["username"] = json::toStd(username);
        body["password"] = json::toStd(password);
        body["deviceId"] = json::toStd(deviceId);
        body["platform"] = "pc";
        ApiResponse r = co_await ApiClient::instance().post(QStringLiteral("/auth/login"), body);
        if (r.status != 200 || r.body.is_null())
            co_return false;
        // Read in place and the user taken over: its fields may be megabytes.
        Json &result = r.body.is_object() && r.body.contains("data") && !r.body["data"].is_null() ? r.body["data"] : r.body;
        const bool hasUser = result.is_object() && result.contains("user") && result["user"].is_object();
        const bool hasToken = result.is_object() && result.contains("token") && result["token"].is_string()
                              && !result["token"].get_ref<const std::string &>().empty();
        if (!hasUser || !hasToken) {
            const Json msg = result.is_object() && result.contains("message") ? result["message"]
                             : r.body.is_object() && r.body.contains("message") ? r.body["message"]
                                                                                 : Json();
            if (!msg.is_string())
                co_return false;
            UiBridge::instance().showToast(json::toQString(msg.get<std::string>()));
            co_return false;
        }
        co_await saveUser(json::toQString(result["token"].get<std::string>()), std::move(result["user"]), deviceId);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> AuthService::loginByQr(QString token, Json user)
{
    try {
        if (token.isEmpty() || !user.is_object())
            co_return false;
        co_await saveUser(token, std::move(user), DeviceInfo::getDeviceId());
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> AuthService::logout()
{
    if (const std::function<void()> &end = signOutEnd()) {
        try {
            end();
        } catch (...) {
            // The sign-out goes on whatever failed here.
        }
    }
    // Stopped before anything waits: no frame of this user goes out, no reconnection.
    WSClient::instance().close();
    for (const StoreClear &clear : storeClears()) {
        if (!clear)
            continue;
        try {
            co_await clear();
        } catch (...) {
            // One store failing does not keep the others or the session.
        }
    }
    try {
        co_await AuthStore::instance().clear();
    } catch (const std::exception &e) {
        // The session is forgotten in memory and in the preferences before the keychain
        // is asked; a keychain that fails must not keep the database open.
        qWarning().noquote() << QStringLiteral("❌ 清除登录凭据失败: ") + QString::fromUtf8(e.what());
    }
    try {
        DBHelper::instance().close();
    } catch (...) {
    }
}
