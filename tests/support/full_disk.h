#pragma once
// A disk that fills up on command: installed as SQLite's default file system before a
// database is opened, it lets every write to a database file fail as on a full disk
// (SQLITE_FULL) while `setFull(true)` holds. Reads go on as before. It also counts the
// transactions the logs take.
namespace fulldisk {

// Once per process, before the database is opened.
void install();
void setFull(bool full);
bool isFull();
// The disk is full also while a file stands at `path` (another process fills it).
void followFlagFile(const char *path);

// The transactions written to the databases' logs (WAL) since the last reset: how many,
// and the pages of the largest and of all of them.
struct Commits
{
    int count = 0;
    int largestPages = 0;
    int pages = 0;
};
void resetCommits();
Commits commits();

} // namespace fulldisk
