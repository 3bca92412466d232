#pragma once
#include <QtGlobal>
#include <optional>

// The signed-in uid as the data layer reads it: `AuthStore::uid()`, unless a test pins
// another value (the data layer is tested without a sign-in).
namespace sessionuid {

qint64 current();
// True while `uid` (taken before an await) is still the signed-in user: a reply that
// outlived its session must not land in the next user's database.
inline bool stillCurrent(qint64 uid) { return uid > 0 && current() == uid; }
void pinForTests(std::optional<qint64> uid);

} // namespace sessionuid
