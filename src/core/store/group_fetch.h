#pragma once
// The server half of the group table access: one group's info and members from
// "/group/info" and "/group/members", stored through GroupDAO. Replies are fetched first
// and written afterwards, so no transaction waits on the network.
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

namespace groupfetch {

// The stored group, else the server's (stored, then returned as a snake_case row); none
// when the server has no answer. Errors of the local read pass to the caller.
QCoro::Task<std::optional<Json>> loadGroupById(qint64 groupId);
// The stored members unless `forceRefresh`; else (or when none are stored) the server's
// records, stored and returned as they came. Empty when the server has no answer.
QCoro::Task<QList<Json>> loadMembers(qint64 groupId, bool forceRefresh = false);
// Replaces the group row and all its members with the server's, all or nothing. Never
// fails: logs instead.
QCoro::Task<void> syncGroupAndMembers(qint64 groupId);

} // namespace groupfetch
