/*
 * Turns ISO texts and epoch numbers into short local-time labels. Both formatters first get a
 * local QDateTime, then let dayOf() choose how much of the date to show relative to now. Input
 * that cannot be read ends as an empty string.
 */
#include "utils/time_utils.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace TimeUtils {

QString two(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QDateTime parseIso(const QString &text)
{
    // Each time part is optional only from the right, and a zone needs at least an hour before it.
    // Captures that did not take part are empty and convert to 0, so a date alone means midnight.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[Tt ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)"
        R"(\s?([Zz]|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Cut or padded on the right to milliseconds: "5" becomes 500, "123456" becomes 123.
    const QString fraction = m.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    const QString zone = m.captured(8);
    // Without a zone the digits are taken as local wall-clock time, unshifted.
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) != 0) {
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        // Seconds east of UTC: "+05:30" gives "0530", then (5 * 60 + 30) * 60 = 19800. With "+08"
        // the minutes are empty and count as 0.
        offset = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offset = -offset;
    }
    // An instant from elsewhere is shown on the user's clock.
    return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

namespace {

QString hhmm(const QDateTime &t) { return two(t.time().hour()) + u':' + two(t.time().minute()); }

// Calendar days, not elapsed time: 23:59 seen at 00:01 is yesterday.
enum class Day { Today, Yesterday, ThisYear, Older };
// `day` must already be a local date, as only `now` is converted here.
Day dayOf(const QDate &day, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return Day::Today;
    // Tested before the year, so on 1 January the 31st of December is still Yesterday.
    if (day == today.addDays(-1))
        return Day::Yesterday;
    // Future days land here too: tomorrow is ThisYear, or Older when it falls in the next year.
    return day.year() == today.year() ? Day::ThisYear : Day::Older;
}

} // namespace

QString formatConversationTime(const QString &iso, const QDateTime &now)
{
    if (iso.isEmpty())
        return {};
    const QDateTime t = parseIso(iso);
    if (!t.isValid())
        return {};
    const QDate day = t.date();
    const QString md = two(day.month()) + u'/' + two(day.day());
    switch (dayOf(day, now)) {
    case Day::Today:
        return hhmm(t);
    case Day::Yesterday:
        return QStringLiteral("昨天");
    case Day::ThisYear:
        return md;
    case Day::Older:
        break;
    }
    return QString::number(day.year()) + u'/' + md;
}

QString formatMessageTimestamp(qint64 ms, const QDateTime &now)
{
    if (ms <= 0)
        return {};
    // Ten digits are seconds: 1700000000 becomes 1700000000000, which then passes the 13-digit
    // check below.
    if (ms >= 1000000000LL && ms <= 9999999999LL)
        ms *= 1000;
    if (ms < 1000000000000LL || ms > 9999999999999LL)
        return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    if (!t.isValid())
        return {};
    const QDate day = t.date();
    const QString md = two(day.month()) + u'-' + two(day.day()) + u' ' + hhmm(t);
    switch (dayOf(day, now)) {
    case Day::Today:
        return hhmm(t);
    case Day::Yesterday:
        return QStringLiteral("昨天 ") + hhmm(t);
    case Day::ThisYear:
        return md;
    case Day::Older:
        break;
    }
    return QString::number(day.year()) + u'-' + md;
}

} // namespace TimeUtils
