/*
 * Turns the server's account endpoints into coroutines over the shared ApiClient. Each call sends
 * one request, awaits the reply and reduces it to a plain value: JSON, a bool or an optional text.
 * Calls share no state here, so they need no order among themselves. Account deletion catches
 * exceptions itself; in the others they travel on to the awaiting caller.
 */
#include "core/api/user_api.h"

#include "core/api/api_client.h"

#include <QDebug>

UserApi &UserApi::instance()
{
    static UserApi self;
    return self;
}

QCoro::Task<Json> UserApi::getUserInfo()
{
    // The task is a named local moved into co_await, because GCC 12 destroys temporaries inside an
    // await expression twice.
    auto task = ApiClient::instance().get(QStringLiteral("/user/info"));
    const ApiResponse r = co_await std::move(task);
    co_return r.isOk() ? r.data() : Json();
}

QCoro::Task<bool> UserApi::updateAvatar(QString avatarUrl)
{
    auto task = ApiClient::instance().post(QStringLiteral("/user/update-avatar"),
                                           Json{{"avatarUrl", json::toStd(avatarUrl)}}, RequestOptions::form());
    const ApiResponse r = co_await std::move(task);
    co_return r.code() == 200;
}

QCoro::Task<bool> UserApi::updateNickname(QString nickname)
{
    auto task = ApiClient::instance().post(QStringLiteral("/user/update-nickname"),
                                           Json{{"nickname", json::toStd(nickname)}}, RequestOptions::form());
    const ApiResponse r = co_await std::move(task);
    co_return r.isOk();
}

QCoro::Task<bool> UserApi::updatePrivacySettings(bool allowIdSearch, bool allowPhoneSearch)
{
    // Both switches go out on every call, so the caller must also pass the current value of the
    // one it leaves alone.
    auto task = ApiClient::instance().post(QStringLiteral("/user/update"),
                                           Json{{"allowPhoneSearch", allowPhoneSearch}, {"allowIdSearch", allowIdSearch}});
    const ApiResponse r = co_await std::move(task);
    co_return r.isOk();
}

QCoro::Task<std::optional<QString>> UserApi::deleteAccountWithMessage()
{
    const QString networkError = QStringLiteral("网络错误");
    try {
        auto task = ApiClient::instance().post(QStringLiteral("/auth/delete"), Json(), RequestOptions::form()); // empty body
        const ApiResponse r = co_await std::move(task);
        // The transport is judged before the reply's own code: a 502 or a non-object body gives
        // the network text, while HTTP 200 with code 500 gives the reply's message.
        if (r.status != 200 || !r.body.is_object())
            co_return networkError;
        if (r.code() == 200)
            co_return std::nullopt;
        co_return json::str(r.body, "message", QStringLiteral("注销失败"));
    } catch (const std::exception &e) {
        // Falls through to the last return, so the caller sees the network text and no exception.
        qDebug().noquote() << QStringLiteral("❌ 注销账号失败: ") + QString::fromUtf8(e.what());
    }
    co_return networkError;
}
