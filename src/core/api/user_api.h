#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The signed-in user's profile, privacy switches and account deletion. Keeps no state;
// transport failures reach the caller as ApiError, except for deleteAccountWithMessage.
class UserApi
{
public:
    static UserApi &instance();

    // "data" of a successful reply (may be null); null on a refusal.
    QCoro::Task<Json> getUserInfo();
    QCoro::Task<bool> updateAvatar(QString avatarUrl);
    QCoro::Task<bool> updateNickname(QString nickname);
    QCoro::Task<bool> updatePrivacySettings(bool allowIdSearch, bool allowPhoneSearch);
    // Nothing on success, else the text to show ("注销失败", "网络错误" or the server's).
    // Never raises.
    QCoro::Task<std::optional<QString>> deleteAccountWithMessage();

private:
    UserApi() = default;
};
