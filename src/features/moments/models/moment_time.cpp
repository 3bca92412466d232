/*
 * Words an elapsed time below one day and lets callers supply their own current time.
 */
#include "features/moments/models/moment_time.h"

#include <QDateTime>

namespace momenttime {

std::optional<QString> withinDay(qint64 d)
{
    if (d < 60000)
        return QStringLiteral("刚刚");
    // Division drops the remainder: 119999 ms is still 1 minute.
    if (d < 3600000)
        return QString::number(d / 60000) + QStringLiteral("分钟前");
    if (d < 86400000)
        return QString::number(d / 3600000) + QStringLiteral("小时前");
    return std::nullopt;
}

qint64 now(qint64 nowMs) { return nowMs < 0 ? QDateTime::currentMSecsSinceEpoch() : nowMs; }

} // namespace momenttime
