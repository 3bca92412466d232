#pragma once
// A disk that fills up on command: installed as SQLite's default file system before a
// database is opened, it lets every write to a database file fail as on a full disk
// (SQLITE_FULL) while `setFull(true)` holds. Reads go on as before.
namespace fulldisk {

// Once per process, before the database is opened.
void install();
void setFull(bool full);
bool isFull();

} // namespace fulldisk
