#pragma once
// Test controls for the friend frames and the GROUP_EVENT frame: each changes the server's
// state as the event means and pushes the frame to the users concerned.
#include "test_server.h"

namespace serverevents {

// `from` asks `to` to be friends: FRIEND_REQUEST to `to`.
void friendRequest(TestServer &s, qint64 from, qint64 to);
// `accepter` accepted `requester`: the friendship is stored, FRIEND_ACCEPTED {"userId":
// accepter} goes to the requester.
void friendAccepted(TestServer &s, qint64 requester, qint64 accepter);
// `actor` removed `target` and refused its message `msgId`: FRIEND_REMOVE to the target.
void friendRemove(TestServer &s, qint64 actor, qint64 target, const QString &msgId);
// `actor` put `target` on the block list: FRIEND_BLOCKED to the target.
void friendBlocked(TestServer &s, qint64 actor, qint64 target);

// Applies one group event ("GROUP_CREATED", "NAME_UPDATE", "AVATAR_UPDATE",
// "NOTICE_UPDATE", "ADD_MEMBER", "REMOVE_MEMBER", "SET_ADMIN", "REMOVE_ADMIN",
// "TRANSFER_OWNER", "GROUP_DISBAND", "QUIT_MEMBER") to the group and sends GROUP_EVENT
// {"event", "groupId", "extra"} to its members before and after the change.
void groupEvent(TestServer &s, qint64 groupId, const QString &event, const Json &extra);

} // namespace serverevents
