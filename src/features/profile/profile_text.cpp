/*
 * Turns stored values into shown text, with placeholders for empty ones.
 */
#include "features/profile/profile_text.h"

namespace profiletext {

QString displayName(const QString &nickname)
{
    return nickname.isEmpty() ? QStringLiteral("未设置昵称") : nickname;
}

QString phoneText(const QString &phone, bool visible)
{
    const QString text = phone.isEmpty() ? QStringLiteral("未绑定") : phone;
    // The placeholder has three characters, so it is never masked.
    if (visible || text.size() < 7)
        return text;
    return text.left(3) + QStringLiteral("******") + text.right(2);
}

} // namespace profiletext
