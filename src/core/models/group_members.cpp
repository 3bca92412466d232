/*
 * Reads ids, roles and names from group member records and derives the orders and selections that
 * member pages need. Every sort goes through sortOrder, which ranks positions by role and then by
 * a key made from the name; the sortedBy overloads add the default name and move the records into
 * that order. The candidate functions filter and keep the order of their input.
 */
#include "core/models/group_members.h"

#include "core/store/frame_fields.h"
#include "utils/pinyin.h"
#include "utils/shown_text.h"

#include <QVector>
#include <algorithm>
#include <numeric>

namespace groupmembers {

std::optional<qint64> userId(const Json &member) { return framefields::recordId(member, "user_id", "userId"); }

int role(const Json &member) { return int(json::int64(member, "role", 0)); }

bool isManagerRole(int r) { return r == kOwner || r == kAdmin; }

// An empty text stops the search as well: nickname "" with remark "Bo" gives "". Values that are
// not strings come back as their JSON text.
QString firstPresent(const Json &record, std::initializer_list<const char *> keys, const QString &fallback)
{
    if (!record.is_object())
        return fallback;
    for (const char *key : keys) {
        auto it = record.find(key);
        if (it == record.end() || it->is_null())
            continue;
        if (it->is_string())
            return json::toQString(it->get_ref<const std::string &>());
        return json::toQString(it->dump());
    }
    return fallback;
}

QString displayName(const Json &member) { return firstPresent(member, {"nickname", "remark", "name"}); }

QString shownName(const Json &member, std::initializer_list<const char *> keys, const QString &fallback)
{
    for (const char *key : keys) {
        const auto it = member.is_object() ? member.find(key) : member.end();
        if (it == member.end() || it->is_null())
            continue;
        // A string is handed over undecoded, so the cut limits the decoding too; other values are
        // rendered first and then cut.
        return it->is_string() ? showntext::boundedUtf8(it->get_ref<const std::string &>())
                               : showntext::bounded(json::text(*it));
    }
    return fallback;
}

QList<Json> sorted(QList<Json> members, bool spacedPinyin)
{
    // The blank sorts before letters, so the two forms order names differently: "XI AN" comes
    // before "XIA", but "XIAN" after it.
    if (spacedPinyin)
        return sortedBy(std::move(members), [](const QString &name) { return pinyin::tonelessSpaced(name).toUpper(); });
    return sortedBy(std::move(members), [](const QString &name) { return pinyin::keys(name).full.toUpper(); });
}

QList<Json> sortedBy(QList<Json> members, const std::function<QString(const QString &)> &key)
{
    return sortedBy(std::move(members), key, [](const Json &m) { return shownName(m); });
}

QList<qsizetype> sortOrder(const QList<Json> &members, const std::function<QString(const QString &)> &key,
                           const std::function<QString(const Json &)> &nameOf)
{
    struct Key {
        int role;
        QString name;
    };
    // Names sort by their start: an outside name of 100 000 characters would cost its whole
    // pinyin at each sort, for an order no one can tell from the first characters'.
    constexpr qsizetype kSortedChars = 64;
    // Keys are computed once per member up front, since the sort compares each member several
    // times and `key` may be costly.
    QVector<Key> keys;
    keys.reserve(members.size());
    for (const Json &m : members)
        keys.append({role(m), key(nameOf(m).left(kSortedChars))});
    QList<qsizetype> order(members.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so members equal in role and key keep their given order. Roles 0, 2, 1 give the
    // positions 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        if (keys[a].role != keys[b].role)
            return keys[a].role > keys[b].role;
        return keys[a].name < keys[b].name;
    });
    return order;
}

QList<Json> sortedBy(QList<Json> members, const std::function<QString(const QString &)> &key,
                     const std::function<QString(const Json &)> &nameOf)
{
    // The order must be complete before any record is moved, as it reads them all. Each position
    // occurs once, so no record is moved twice.
    const QList<qsizetype> order = sortOrder(members, key, nameOf);
    QList<Json> out;
    out.reserve(members.size());
    for (const qsizetype i : order)
        out.append(std::move(members[i]));
    return out;
}

bool isManager(const QList<Json> &members, qint64 uid)
{
    for (const Json &m : members)
        if (userId(m) == uid)
            return isManagerRole(role(m));
    return false;
}

QString pickerLetter(const QString &name)
{
    const QString py = pinyin::keys(name).full;
    // An empty name gives the null character, which lies outside A to Z and so ends up as "#".
    const QChar c = py.isEmpty() ? QChar() : py.at(0).toUpper();
    return c >= u'A' && c <= u'Z' ? QString(c) : QStringLiteral("#");
}

std::optional<qint64> ownerId(const Json &group) { return framefields::recordId(group, "owner_id", "ownerId"); }

QList<Json> transferCandidates(const QList<Json> &members, qint64 me)
{
    QList<Json> out;
    for (const Json &m : members)
        if (userId(m) != me && json::int64(m, "deleted", 0) == 0)
            out.append(m);
    return out;
}

QList<Json> adminCandidates(const QList<Json> &members, qint64 me, const QString &text)
{
    const QString needle = text.toLower();
    QList<Json> out;
    for (const Json &m : members) {
        const std::optional<qint64> id = userId(m);
        // Present administrators pass, since only the owner's role is excluded.
        if (!id || *id == me || role(m) == kOwner)
            continue;
        // Searches the name as cut by shownName, so text beyond the cut is not found; "remark" is
        // not searched.
        if (needle.isEmpty() || shownName(m, {"nickname", "name"}).toLower().contains(needle))
            out.append(m);
    }
    return out;
}

} // namespace groupmembers
