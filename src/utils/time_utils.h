#pragma once
#include <QDateTime>
#include <QString>

// Short time texts of the conversation lists and of the separators between messages.
// "now" is a parameter so that the day boundaries can be tested.
namespace TimeUtils {

// HH:mm today, "昨天", MM/dd this year, yyyy/MM/dd before; "" for empty or unreadable text.
// A text with a zone designator or offset is shown in local time.
QString formatConversationTime(const QString &iso, const QDateTime &now = QDateTime::currentDateTime());

// HH:mm today, "昨天 HH:mm", MM-dd HH:mm this year, yyyy-MM-dd HH:mm before. Takes epoch
// milliseconds (13 digits) or seconds (10 digits); "" for anything else.
QString formatMessageTimestamp(qint64 ms, const QDateTime &now = QDateTime::currentDateTime());

// `n` left-padded with "0" to two characters.
QString two(qint64 n);

// Parses an ISO-8601 date-time (date alone, "T" or space before the time, optional
// seconds, fraction and zone); the result is in local time, invalid when unreadable.
QDateTime parseIso(const QString &text);

} // namespace TimeUtils
