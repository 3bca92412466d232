#pragma once
#include <QString>

// What the profile pages show of the signed-in user.
namespace profiletext {

// The nickname, or "未设置昵称" when it is empty.
QString displayName(const QString &nickname);
// The phone row's text: "未绑定" for none; masked (first 3, "******", last 2) when not
// `visible` and at least 7 characters long; else the whole text.
QString phoneText(const QString &phone, bool visible);

} // namespace profiletext
