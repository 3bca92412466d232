#pragma once
#include <QtGlobal>
#include <optional>

// The signed-in uid as the data layer reads it: `AuthStore::uid()`, unless a test pins
// another value (the data layer is tested without a sign-in).
namespace sessionuid {

qint64 current();
void pinForTests(std::optional<qint64> uid);

} // namespace sessionuid
