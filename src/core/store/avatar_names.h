#pragma once
// The name a letter avatar is drawn from: its letter and its colour. Every avatar of one
// person or group on screen at one time is drawn from the same name, so a remark or a rename
// recolours all of them at once; a page that prints a person's own name prints this one
// beside it (the remark of a friend), so label, letter and order agree. Both interfaces use
// these.
#include "utils/json.h"

#include <QString>

namespace avatarname {

// The user's own nickname; a friend's remark, else the friend's name; else `known`, what
// the screen has for someone who is not a friend (a member's group nickname, a search
// result's nickname, a conversation's name).
QString person(qint64 uid, const QString &known = {});
// A group member's record: person() of its user id, with the name the screen shows.
QString member(const Json &record, const QString &shown);
// What a page prints for a group member, and sorts and letters it by: member() with the
// record's own name ("nickname", else "remark", else "name"), so a friend shows the remark
// as the friend list does.
QString memberName(const Json &record);
// The group's name as the group store holds it, else `known` (the conversation's name).
QString group(qint64 groupId, const QString &known = {});

} // namespace avatarname
