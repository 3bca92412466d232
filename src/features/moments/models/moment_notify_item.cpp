/*
 * Fills a notice from a Json record through the lenient readers, so a missing field ends as 0, an
 * empty text or no value. It also words the notice's time, relative below a day and as a local
 * date without a year after that.
 */
#include "features/moments/models/moment_notify_item.h"

#include "features/moments/models/lenient_json.h"
#include "features/moments/models/moment_time.h"

#include <QDateTime>

namespace {
std::optional<QString> nonEmpty(const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }
} // namespace

MomentNotifyItem MomentNotifyItem::fromMap(const Json &map)
{
    MomentNotifyItem n;
    n.id = lenient::integer(map, "id");
    n.momentId = lenient::integer(map, "momentId");
    n.fromUid = lenient::integer(map, "fromUid");
    n.fromName = lenient::text(map, "fromName");
    n.fromAvatar = nonEmpty(lenient::text(map, "fromAvatar"));
    n.action = lenient::text(map, "action");
    n.time = lenient::integer(map, "time");
    n.commentText = nonEmpty(lenient::text(map, "commentText"));
    n.momentPreview = lenient::text(map, "momentPreview");
    n.type = lenient::text(map, "type");
    return n;
}

QString MomentNotifyItem::timeText(qint64 nowMs) const { return formatNoticeTime(time, nowMs); }

QString MomentNotifyItem::formatNoticeTime(qint64 timeMs, qint64 nowMs)
{
    // An age of 90000 ms gives "1分钟前"; one of exactly 86400000 ms gets no relative text and falls
    // through to the date.
    if (auto recent = momenttime::withinDay(momenttime::now(nowMs) - timeMs))
        return *recent;
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("M-d HH:mm"));
}
