#pragma once
#include <QString>

// The user's database file as a file: claimed before SQLite opens it, moved aside when it
// cannot be used. Nothing here follows a symbolic link.
namespace dbfile {

// Opens `path` (creating it when missing) and its existing "-wal" and "-shm" companions
// without following links and restricts each to the owner (0600) through its descriptor.
// False when one of them is not a regular file of this user (a link, a folder, a device,
// someone else's file) or cannot be opened by us; throws DbError when the folder itself
// fails (no space, read-only).
bool claim(const QString &path);

// Renames `path` and its "-wal"/"-shm" companions to "<name>.unreadable-<time stamp>.db"
// (plus "-wal"/"-shm") in the same folder, a link as the link itself, so that a fresh
// database takes its place. The new name of the main file, or "" when nothing was there.
// Throws DbError when a rename fails.
QString moveAside(const QString &path);

// True once after moveAside ran: whoever opened the database for the user tells them.
bool takeRecreated();

} // namespace dbfile
