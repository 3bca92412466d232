#pragma once
#include "core/api/api_client.h"

#include <QString>
#include <optional>

// The checks of the registration and password-reset forms, and how their replies are read.
namespace accountrules {

// Registration: "1", then 3-9, then nine digits.
bool isRegisterPhone(const QString &phone);
// Password reset: "1" and ten more digits.
bool isResetPhone(const QString &phone);
// Empty, or name@domain with a last label of two to four letters, digits, "_" or "-".
bool isEmail(const QString &email);

struct RegisterForm {
    QString username, phone, password, confirm, email, nickname, code;
    RegisterForm trimmed() const;
};
// The first failing check's message, in the form's order; empty when the form passes.
QString registerError(const RegisterForm &trimmedForm);
// Same for the reset form (phone, code, new password, all trimmed).
QString resetError(const QString &phone, const QString &code, const QString &newPassword);

// The registration's user-name characters.
const QRegularExpression &usernameCharacter();

// A reply the forms accept: a JSON object whose "code" is 200. Otherwise the text of the
// failure: its "message" when present and not empty, "请求失败" for an object without one,
// "Exception: 返回格式异常" for a body that is not an object.
std::optional<QString> replyFailure(const ApiResponse &reply);

} // namespace accountrules
