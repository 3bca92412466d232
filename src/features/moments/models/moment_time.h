#pragma once
#include <QString>
#include <optional>

namespace momenttime {
// The short texts of the moments pages for `elapsedMs` since a time: "刚刚" below a minute
// (a future time included), then whole minutes "N分钟前" and hours "N小时前"; nothing from
// a whole day on.
std::optional<QString> withinDay(qint64 elapsedMs);
// The current time, or `nowMs` when it is given (>= 0).
qint64 now(qint64 nowMs);
} // namespace momenttime
