#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

// A friend who renamed himself or changed his avatar on another device: nothing tells his
// peers, but what the server says of him now does (his call, his recall line, his profile).
// A friend named otherwise than the friend list has him (or, where the server gave one, with
// another avatar) asks for the list again, so that every place showing him follows it, name
// and avatar. Once per name and avatar told.
namespace friendnames {

void noteFromServer(qint64 uid, const QString &name, const std::optional<QString> &avatar = std::nullopt);

} // namespace friendnames
