/*
 * Converts conversation summaries between JSON objects, stored rows and the Conversation value
 * that the lists show. The lenient readers accept a number, text or flag in several forms and turn
 * a missing or unreadable value into a default. One set serves fromJson, and a parallel set for
 * database values serves fromRow, so both paths settle ids, names and pictures by nearly the same
 * rules. Both send integer times through isoFromMillis, which keeps a per-thread cache of zone
 * offsets. toJson writes the value out under snake_case keys, and copyWith makes a changed copy.
 */
#include "core/models/conversation.h"

#include "core/auth/session_uid.h"
#include "core/db/db_row.h"
#include "core/models/im_constants.h"
#include "utils/per_thread.h"

#include <QDateTime>
#include <QHash>
#include <QVariant>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Fallbacks shared by fromJson and fromRow, so a conversation without a name or picture looks the
// same from either source.
const QString kGroupAvatar = QStringLiteral("assets/group_default.png");
const QString kUserAvatar = QStringLiteral("assets/avatar_default.png");
const QString kGroupNamePrefix = QStringLiteral("群聊 ");

// The value of the first of `keys` that is present and not null.
const Json *pick(const Json &map, std::initializer_list<const char *> keys)
{
    // The order of the keys is their priority, and a null does not end the search: with convId
    // null and conv_id 5, the 5 is found. The returned pointer points into `map`, so it must not
    // outlive it.
    for (const char *key : keys) {
        auto it = map.find(key);
        if (it != map.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

// A string comes back without quotes; other values come back as their JSON text, so the number 12
// gives "12".
QString textForm(const Json &v)
{
    if (v.is_string())
        return json::toQString(v.get_ref<const std::string &>());
    return json::dumpString(v);
}

// Missing, non-finite and unreadable values all become 0, so a caller that must tell "absent" from
// 0 has to test the pointer first.
qint64 lenientInt(const Json *v)
{
    if (!v)
        return 0;
    if (v->is_number_float()) {
        // Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
        const double d = v->get<double>();
        return std::isfinite(d) ? qint64(std::trunc(d)) : 0;
    }
    if (v->is_string()) {
        bool ok = false;
        // The whole text must be an integer: "12" gives 12, while "12.5" and "abc" give 0.
        const qint64 n = textForm(*v).toLongLong(&ok);
        return ok ? n : 0;
    }
    return json::intOpt(*v).value_or(0);
}

// Only integers are taken as epoch milliseconds. A text passes through unchanged and unchecked, so
// the field may hold whatever form the sender used.
QString lenientTime(const Json *v)
{
    if (!v)
        return {};
    if (v->is_number_integer() || v->is_number_unsigned())
        return Conversation::isoFromMillis(json::intOpt(*v).value_or(0));
    return textForm(*v);
}

bool lenientFlag(const Json *v)
{
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    // Only 1 counts as set; 2 is false, and so is a number that intOpt cannot deliver, because an
    // empty optional never equals 1.
    if (v->is_number_integer() || v->is_number_unsigned())
        return json::intOpt(*v) == 1;
    if (v->is_string()) {
        const QString s = textForm(*v);
        return s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    // Floats, arrays and objects end here, so 1.0 is false although 1 is true.
    return false;
}

// Keeps "absent" apart from an empty text, so that value_or at the caller replaces only a missing
// or null value and leaves "" alone.
std::optional<QString> lenientText(const Json *v)
{
    if (!v)
        return std::nullopt;
    return textForm(*v);
}

// The same readers for a stored row, where SQLite hands integers, texts or NULL.
qint64 rowInt(const QVariant &v)
{
    if (v.isNull())
        return 0;
    // Cut toward zero as in lenientInt, 3.7 to 3; QVariant's own conversion to an integer would
    // round it.
    if (v.typeId() == QMetaType::Double)
        return qint64(std::trunc(v.toDouble()));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : 0;
}

QString rowTime(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return Conversation::isoFromMillis(v.toLongLong());
    return v.toString();
}

bool rowFlag(const QVariant &v)
{
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong() == 1;
    // NULL needs no test of its own: it gives an empty text, which matches neither word.
    const QString s = v.toString();
    return s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The same for a column of a stored row: integers (the usual case) read directly.
qint64 rowInt(const DbValue &v) { return v.isInteger() ? v.int64() : rowInt(v.value()); }

QString rowTime(const DbValue &v) { return v.isInteger() ? Conversation::isoFromMillis(v.int64()) : rowTime(v.value()); }

bool rowFlag(const DbValue &v) { return v.isInteger() ? v.int64() == 1 : rowFlag(v.value()); }

} // namespace

bool Conversation::isGroup() const { return type == ConversationType::Group; }

// Splits the time into seconds and milliseconds, adds the zone offset, then derives the date and
// the time of day by integer arithmetic. Each division rounds down rather than toward zero, which
// keeps the remainders non-negative for times before 1970.
QString Conversation::isoFromMillis(qint64 ms)
{
    // The range of dates that the ISO text can carry (±100 000 000 days around the epoch).
    constexpr qint64 kLimit = 8640000000000000LL;
    if (ms < -kLimit || ms > kLimit)
        return QString::number(ms);
    // Rounds down: -1 ms becomes second -1 with 999 ms, not second 0 with -1 ms.
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int milli = int(ms - secs * 1000);
    // The conversation list converts two times per row: localtime_r only once per quarter
    // hour of UTC (every zone changes its offset on such a boundary), the date from the
    // offset by arithmetic.
    constexpr qint64 kBucket = 900;
    // Also rounded down, so seconds -900 to -1 share bucket -1 and do not fall in with bucket 0.
    const qint64 bucket = secs >= 0 ? secs / kBucket : -((-secs + kBucket - 1) / kBucket);
    static PerThread<QHash<qint64, long>> perThread;
    QHash<qint64, long> &offsets = perThread.get();
    auto it = offsets.constFind(bucket);
    if (it == offsets.constEnd()) {
        const time_t t = time_t(secs);
        struct tm local {};
        if (!localtime_r(&t, &local))
            return QString::number(ms);
        // Bounds the cache by dropping it whole. This has to come before the insert, because `it`
        // is still read below and clearing would invalidate it.
        if (offsets.size() > 4096)
            offsets.clear();
        it = offsets.insert(bucket, local.tm_gmtoff);
    }
    const qint64 localSecs = secs + *it;
    // Local second -1 belongs to day -1, which leaves 86399 seconds of that day, or 23:59:59.
    const qint64 days = localSecs >= 0 ? localSecs / 86400 : -((-localSecs + 86399) / 86400);
    const qint64 daySecs = localSecs - days * 86400;
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const qint64 z = days + 719468;
    // The shift by 719468 counts days from 1 March of year 0, which puts the leap day at the end
    // of each counted year. An era is 400 years, always 146097 days; subtracting 146096 first
    // rounds negative values down.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. For 2024-05-01, days is 19844, z
    // 739312, era 5 and doe 8827, which gives yoe 24 and doy 61.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each run of five from there has 153 days. With doy 61, mp
    // is 2, the day is 1 and the month is 5.
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year that began the March before, so they take the next
    // number: for 1970-01-01 the parts are yoe 369 and era 4, and 1600 + 369 + 1 gives 1970.
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year >= 0 && year <= 9999) {
        // The usual case, written digit by digit: a conversation list formats two per row.
        QString out(23, Qt::Uninitialized);
        // The 23 characters start uninitialized, so the calls below must fill every one: ten for
        // the date, the T, and twelve for the time with its milliseconds.
        char16_t *p = reinterpret_cast<char16_t *>(out.data());
        // Writes the digits from the right and pads with zeros, so put(5, 2) gives "05", then
        // moves `p` past them. Values must be non-negative and fit in `digits`.
        const auto put = [&p](qint64 value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                p[i] = char16_t(u'0' + value % 10);
            p += digits;
        };
        put(year, 4);
        *p++ = u'-';
        put(month, 2);
        *p++ = u'-';
        put(day, 2);
        *p++ = u'T';
        put(daySecs / 3600, 2);
        *p++ = u':';
        put(daySecs / 60 % 60, 2);
        *p++ = u':';
        put(daySecs % 60, 2);
        *p++ = u'.';
        put(milli, 3);
        return out;
    }
    // Negative years and those above 9999 need more room or a sign. The limit at the top keeps the
    // year to six digits, so the text stays far below 64 characters.
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03d", static_cast<long long>(year),
                                static_cast<long long>(month), static_cast<long long>(day),
                                static_cast<long long>(daySecs / 3600), static_cast<long long>(daySecs / 60 % 60),
                                static_cast<long long>(daySecs % 60), milli);
    return QString::fromLatin1(buf, n);
}

Conversation Conversation::fromJson(const Json &input)
{
    static const Json kEmpty = Json::object();
    // Anything but an object is read as an empty one, which yields a private conversation with
    // defaults instead of an error.
    const Json &m = input.is_object() ? input : kEmpty;
    Conversation c;
    const Json *typeValue = pick(m, {"type"});
    // The default covers only a missing or null type; an unreadable one becomes 0 through
    // lenientInt.
    c.type = typeValue ? lenientInt(typeValue) : ConversationType::Private;
    const bool group = c.type == ConversationType::Group;
    c.convId = lenientInt(pick(m, {"convId", "conv_id"}));
    c.targetId = lenientInt(pick(m, {"targetId", "target_id"}));
    // A group has one id in both fields. When they disagree or convId is 0, groupId decides, else
    // targetId: convId 7, targetId 9 and groupId 12 give 12 for both, and without groupId 9 for
    // both.
    if (group && (c.convId == 0 || c.convId != c.targetId)) {
        const Json *gid = pick(m, {"groupId"});
        c.convId = c.targetId = gid ? lenientInt(gid) : c.targetId;
    }
    const Json *owner = pick(m, {"ownerUid", "owner_uid"});
    // Only a missing owner falls back to the signed-in user; an explicit 0 stays 0.
    c.ownerUid = owner ? lenientInt(owner) : sessionuid::current();
    c.lastMsg = lenientText(pick(m, {"lastMsg", "last_msg"})).value_or(QString());
    c.lastMsgAt = lenientTime(pick(m, {"lastMsgAt", "last_msg_at"}));
    c.lastMsgType = lenientText(pick(m, {"lastMsgType", "last_msg_type"})).value_or(QString());
    c.lastMsgStatus = lenientText(pick(m, {"lastMsgStatus", "last_msg_status"})).value_or(QString());
    c.lastFromUid = lenientInt(pick(m, {"lastFromUid", "last_from_uid"}));
    c.updatedAt = lenientTime(pick(m, {"updatedAt", "updated_at"}));
    c.unread = lenientInt(pick(m, {"unread"}));
    c.mute = lenientFlag(pick(m, {"mute"}));
    c.pinned = lenientFlag(pick(m, {"pinned"}));
    // An empty name counts as given. Without one a group is called by its id, and a private
    // conversation keeps an empty name.
    if (auto name = lenientText(pick(m, {"name"})))
        c.name = *name;
    else if (group) {
        const Json *target = pick(m, {"targetId"});
        c.name = kGroupNamePrefix + (target ? textForm(*target) : QString::number(c.convId));
    }
    c.avatar = lenientText(pick(m, {"avatar"})).value_or(group ? kGroupAvatar : kUserAvatar);
    // Stays unset when absent, so toJson writes null, whereas lastFromUid above becomes 0.
    if (const Json *gOwner = pick(m, {"groupOwnerId"}))
        c.groupOwnerId = lenientInt(gOwner);
    c.notice = lenientText(pick(m, {"notice"})).value_or(QString());
    c.createdAt = lenientTime(pick(m, {"createdAt"}));
    c.burnSeconds = lenientInt(pick(m, {"burn_seconds"}));
    return c;
}

// fromRow reads by position, from conv_id at 0 to avatar at 15, so a change of order or a column
// added in between must be matched in its indexes.
const char *Conversation::rowColumns()
{
    return "conv_id, type, owner_uid, target_id, last_msg, last_msg_type, last_msg_status, last_from_uid, "
           "last_msg_at, updated_at, unread, mute, pinned, name, burn_seconds, avatar";
}

Conversation Conversation::fromRow(const DbRow &row)
{
    Conversation c;
    // These four are tested for NULL themselves, because their defaults are not simply 0 or an
    // empty text.
    const DbValue type = row.at(1), owner = row.at(2), name = row.at(13), avatar = row.at(15);
    c.type = type.isNull() ? ConversationType::Private : rowInt(type);
    const bool group = c.type == ConversationType::Group;
    c.convId = rowInt(row.at(0));
    c.targetId = rowInt(row.at(3));
    // The row has no groupId column, so the target id alone decides: conv_id 0 with target_id 55
    // gives 55 for both.
    if (group && (c.convId == 0 || c.convId != c.targetId))
        c.convId = c.targetId;
    c.ownerUid = owner.isNull() ? sessionuid::current() : rowInt(owner);
    c.lastMsg = row.at(4).toText();
    // Kinds, states and pictures repeat from row to row: each distinct text is built once.
    struct Lasts
    {
        DbValue::LastText type, status, avatar;
    };
    static PerThread<Lasts> perThread;
    auto &[lastType, lastStatus, lastAvatar] = perThread.get();
    c.lastMsgType = row.at(5).toText(lastType);
    c.lastMsgStatus = row.at(6).toText(lastStatus);
    c.lastFromUid = rowInt(row.at(7));
    c.lastMsgAt = rowTime(row.at(8));
    c.updatedAt = rowTime(row.at(9));
    c.unread = rowInt(row.at(10));
    c.mute = rowFlag(row.at(11));
    c.pinned = rowFlag(row.at(12));
    // Uses convId, so it must come after the group ids have been settled above.
    c.name = !name.isNull() ? name.toText() : group ? kGroupNamePrefix + QString::number(c.convId) : QString();
    c.burnSeconds = rowInt(row.at(14));
    c.avatar = !avatar.isNull() ? avatar.toText(lastAvatar) : group ? kGroupAvatar : kUserAvatar;
    // Not stored, but set to empty texts as fromJson does for absent keys, so toJson writes texts
    // here and not null.
    c.notice = QString();
    c.createdAt = QString();
    return c;
}

Conversation Conversation::empty()
{
    // Type and ids keep the struct's defaults; the owner stays 0 and is not taken from the
    // session.
    Conversation c;
    c.lastMsgType = QString(MessageType::Text);
    c.lastFromUid = 0;
    return c;
}

Json Conversation::toJson() const
{
    // Unset members become JSON null, which stays distinct from 0 and from an empty text.
    auto optText = [](const std::optional<QString> &s) { return s ? Json(json::toStd(*s)) : Json(nullptr); };
    auto optInt = [](const std::optional<qint64> &n) { return n ? Json(*n) : Json(nullptr); };
    Json j = Json::object();
    j["conv_id"] = convId;
    j["owner_uid"] = ownerUid;
    j["type"] = type;
    j["target_id"] = targetId;
    if (isGroup())
        j["group_id"] = targetId;
    j["last_msg"] = json::toStd(lastMsg);
    j["last_msg_at"] = json::toStd(lastMsgAt);
    j["last_msg_type"] = json::toStd(lastMsgType);
    j["last_msg_status"] = json::toStd(lastMsgStatus);
    j["last_from_uid"] = optInt(lastFromUid);
    j["updated_at"] = optText(updatedAt);
    j["unread"] = unread;
    // Flags go out as 1 and 0, the integers that lenientFlag and rowFlag read back.
    j["mute"] = mute ? 1 : 0;
    j["pinned"] = pinned ? 1 : 0;
    j["last_read_msg_id"] = nullptr;
    j["name"] = json::toStd(name);
    j["avatar"] = json::toStd(avatar);
    j["group_owner_id"] = optInt(groupOwnerId);
    j["notice"] = optText(notice);
    j["created_at"] = optText(createdAt);
    j["burn_seconds"] = burnSeconds;
    return j;
}

Conversation Conversation::copyWith(const ConversationPatch &p) const
{
    Conversation c = *this;
    // Applies even with an empty patch: a group copied with convId 0 and targetId 55 comes out
    // with 55 in both.
    if (isGroup())
        c.convId = c.targetId = targetId;
    // Set members replace the value even when empty, so a name of "" clears the name. Fields the
    // patch lacks, updatedAt among them, carry over unchanged.
    if (p.avatar)
        c.avatar = *p.avatar;
    if (p.lastFromUid)
        c.lastFromUid = *p.lastFromUid;
    if (p.lastMsg)
        c.lastMsg = *p.lastMsg;
    if (p.lastMsgAt)
        c.lastMsgAt = *p.lastMsgAt;
    if (p.lastMsgStatus)
        c.lastMsgStatus = *p.lastMsgStatus;
    if (p.lastMsgType)
        c.lastMsgType = *p.lastMsgType;
    if (p.mute)
        c.mute = *p.mute;
    if (p.name)
        c.name = *p.name;
    if (p.pinned)
        c.pinned = *p.pinned;
    if (p.unread)
        c.unread = *p.unread;
    return c;
}
