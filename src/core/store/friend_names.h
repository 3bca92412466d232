#pragma once
#include <QString>
#include <QtGlobal>

// A friend who renamed himself or changed his avatar on another device: nothing tells his
// peers, but frames that name him as the server has him now do (his call, his recall line).
// A friend named otherwise than the friend list has him asks for the list again, so that
// every place showing him follows it, name and avatar. Once per name told; a list under way
// when he is told of is followed by one more.
namespace friendnames {

void noteFromServer(qint64 uid, const QString &name);

} // namespace friendnames
