#pragma once
// Reading group member records as the group store keeps them: table rows (snake_case) or
// server objects (camelCase).
#include "utils/json.h"

#include <QList>
#include <functional>
#include <QString>
#include <initializer_list>
#include <optional>

namespace groupmembers {

// GroupRole: 2 owner, 1 administrator, 0 or absent an ordinary member.
inline constexpr int kOwner = 2;
inline constexpr int kAdmin = 1;

// "user_id", else "userId", as an integer.
std::optional<qint64> userId(const Json &member);
int role(const Json &member);
bool isManagerRole(int role);
// The text of the first key present (not null), even when it is empty; else `fallback`.
QString firstPresent(const Json &record, std::initializer_list<const char *> keys, const QString &fallback = {});
// The name the drawer shows: "nickname", else "remark", else "name".
QString displayName(const Json &member);
// The text of the first of `keys` present, cut for a view (showntext::kLine) and decoding no
// more of it than it keeps: by default the name the drawer shows, cut; `fallback` when none is.
QString shownName(const Json &member, std::initializer_list<const char *> keys = {"nickname", "remark", "name"},
                  const QString &fallback = {});
// By role, higher first; within a role by the upper-cased pinyin of the display name,
// its syllables joined, or separated by blanks with `spacedPinyin` (the mobile pages).
QList<Json> sorted(QList<Json> members, bool spacedPinyin = false);
// The same with the sort key of each display name given by `key` (compared as it comes).
QList<Json> sortedBy(QList<Json> members, const std::function<QString(const QString &)> &key);
// The same with the name of each member given by `nameOf` (a page that prints another name).
QList<Json> sortedBy(QList<Json> members, const std::function<QString(const QString &)> &key,
                     const std::function<QString(const Json &)> &nameOf);
// The order sortedBy() gives, as positions in `members`: a page that shows a few members of
// a list kept elsewhere copies none of the records (names of megabytes).
QList<qsizetype> sortOrder(const QList<Json> &members, const std::function<QString(const QString &)> &key,
                           const std::function<QString(const Json &)> &nameOf);
// The first record of `uid` holds role 1 or 2.
bool isManager(const QList<Json> &members, qint64 uid);
// Index letter of the member pickers: the first character of the name's pinyin (without
// separators), upper-cased, when it is A–Z; "#" otherwise and for an empty name.
QString pickerLetter(const QString &name);
// "owner_id", else "ownerId", of a group record.
std::optional<qint64> ownerId(const Json &group);
// Who the group can be handed to: members other than `me` and not marked deleted, in order.
QList<Json> transferCandidates(const QList<Json> &members, qint64 me);
// Who may become an administrator, in order: members with an id, neither `me` nor the owner,
// whose name ("nickname", else "name") holds `text` in any case (every one for an empty text).
QList<Json> adminCandidates(const QList<Json> &members, qint64 me, const QString &text = {});

} // namespace groupmembers
