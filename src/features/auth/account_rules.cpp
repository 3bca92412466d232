/*
 * Checks the registration and reset forms locally and turns a server reply into an error text.
 * Both form checks stop at the first failing rule and return its message, an empty string meaning
 * a pass, while replyFailure signals success with nullopt. The rules compare strings as given, so
 * a form goes through trimmed() first: a leading space would fail the phone pattern.
 */
#include "features/auth/account_rules.h"

#include <QRegularExpression>

namespace accountrules {

bool isRegisterPhone(const QString &phone)
{
    static const QRegularExpression re(QStringLiteral("^1[3-9][0-9]{9}$"));
    return re.match(phone).hasMatch();
}

bool isResetPhone(const QString &phone)
{
    static const QRegularExpression re(QStringLiteral("^1[0-9]{10}$"));
    return re.match(phone).hasMatch();
}

bool isEmail(const QString &email)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.\\-]+@([A-Za-z0-9_\\-]+\\.)+[A-Za-z0-9_\\-]{2,4}$"));
    return email.isEmpty() || re.match(email).hasMatch();
}

const QRegularExpression &usernameCharacter()
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9_]$"));
    return re;
}

RegisterForm RegisterForm::trimmed() const
{
    return {username.trimmed(), phone.trimmed(), password.trimmed(), confirm.trimmed(),
            email.trimmed(),    nickname.trimmed(), code.trimmed()};
}

QString registerError(const RegisterForm &f)
{
    // The code is left out here because it has its own message further down; e-mail and nickname
    // may stay empty.
    if (f.username.isEmpty() || f.phone.isEmpty() || f.password.isEmpty() || f.confirm.isEmpty())
        return QStringLiteral("请填写完整的必填信息");
    if (!isRegisterPhone(f.phone))
        return QStringLiteral("手机号格式不正确");
    if (f.password != f.confirm)
        return QStringLiteral("两次输入密码不一致");
    if (!isEmail(f.email))
        return QStringLiteral("邮箱格式不正确");
    if (f.code.isEmpty())
        return QStringLiteral("请输入短信验证码");
    if (f.code.size() != 6)
        return QStringLiteral("短信验证码应为6位");
    return {};
}

QString resetError(const QString &phone, const QString &code, const QString &newPassword)
{
    if (phone.isEmpty() || code.isEmpty() || newPassword.isEmpty())
        return QStringLiteral("请填写完整信息");
    if (!isResetPhone(phone))
        return QStringLiteral("手机号格式不正确");
    if (code.size() != 6)
        return QStringLiteral("验证码应为6位");
    if (newPassword.size() < 6)
        return QStringLiteral("新密码至少6位");
    return {};
}

std::optional<QString> replyFailure(const ApiResponse &reply)
{
    if (!reply.body.is_object())
        return QStringLiteral("Exception: 返回格式异常");
    // The fallback of -1 keeps an object without a usable "code" from counting as a success.
    if (json::int64(reply.body, "code", -1) == 200)
        return std::nullopt;
    const auto it = reply.body.find("message");
    if (it != reply.body.end() && !it->is_null()) {
        // A message that is not a string is shown as its JSON text, so 42 reads "42".
        const QString text = it->is_string() ? json::toQString(it->get<std::string>()) : json::dumpString(*it);
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("请求失败");
}

} // namespace accountrules
