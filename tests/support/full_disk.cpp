/*
 * Puts a layer between SQLite and its default file system that can refuse writes as a full disk
 * does, and counts the transactions that reach a write-ahead log. Opening a file pairs a small
 * wrapper with the real file; calls on it are passed through, and only a write looks at the switch
 * and feeds the counters. The counters are shared by the files opened through the layer and
 * guarded by one mutex. Installation has to come before the databases are opened, since a
 * connection keeps the file system it was opened with.
 */
#include "full_disk.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <string>
#include <unistd.h>

namespace fulldisk {
namespace {

std::atomic<bool> g_full{false};
std::string g_flagFile;
std::mutex g_commitsMutex;
Commits g_commits;
// Frames seen since the last commit frame, so the size so far of the transaction being written.
int g_pagesSinceCommit = 0;
sqlite3_vfs *g_base = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

// Our file: the methods below in front, the real file right behind.
struct File
{
    // Has to stay the first member: SQLite only knows this base, and the casts back to File rely
    // on both having the same address.
    sqlite3_file base;
    sqlite3_file *real;
    bool wal;
};

// A frame's header in a log: the page count after the commit (bytes 4 to 7) is not zero in
// the last frame of a transaction.
void countFrame(const void *header)
{
    const auto *b = static_cast<const unsigned char *>(header);
    const bool commit = (b[4] | b[5] | b[6] | b[7]) != 0;
    std::lock_guard lock(g_commitsMutex);
    ++g_pagesSinceCommit;
    ++g_commits.pages;
    if (commit) {
        ++g_commits.count;
        // A transaction of three frames, then one of a single frame, leave count 2, pages 4 and
        // largestPages 3.
        g_commits.largestPages = std::max(g_commits.largestPages, g_pagesSinceCommit);
        g_pagesSinceCommit = 0;
    }
}

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }

int xClose(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
int xRead(sqlite3_file *f, void *out, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), out, n, at); }
// The flag file counts by its mere existence and is looked up again at each call, so another
// process can fill or free the disk by creating or deleting it.
bool full() { return g_full || (!g_flagFile.empty() && ::access(g_flagFile.c_str(), F_OK) == 0); }

int xWrite(sqlite3_file *f, const void *in, int n, sqlite3_int64 at)
{
    // Refused before the real file is touched, so nothing is written in part and no frame is
    // counted. Reads, truncation and syncs still work on a full disk.
    if (full())
        return SQLITE_FULL;
    const int rc = real(f)->pMethods->xWrite(real(f), in, n, at);
    // SQLite writes a frame's 24-byte header apart from its page, and the log's own header is 32
    // bytes long, so the length picks out the frame headers.
    if (rc == SQLITE_OK && reinterpret_cast<File *>(f)->wal && n == 24)
        countFrame(in);
    return rc;
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void xShmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int xFetch(sqlite3_file *f, sqlite3_int64 at, int n, void **out) { return real(f)->pMethods->xFetch(real(f), at, n, out); }
int xUnfetch(sqlite3_file *f, sqlite3_int64 at, void *p) { return real(f)->pMethods->xUnfetch(real(f), at, p); }

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    // The real file lives in the same allocation, directly after the wrapper; szOsFile reserves
    // the room for it.
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->wal = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    // Not opened: SQLite calls no method of ours (and none of the real file's).
    file->base.pMethods = rc == SQLITE_OK && file->real->pMethods ? &g_methods : nullptr;
    return rc;
}

// The calls below hand on g_base instead of the vfs they were called with, because the real one
// may look up its own data in that struct.
int xDelete(sqlite3_vfs *, const char *name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int xAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return g_base->xAccess(g_base, name, flags, out); }
int xFullPathname(sqlite3_vfs *, const char *name, int n, char *out) { return g_base->xFullPathname(g_base, name, n, out); }
void *xDlOpen(sqlite3_vfs *, const char *name) { return g_base->xDlOpen(g_base, name); }
void xDlError(sqlite3_vfs *, int n, char *out) { g_base->xDlError(g_base, n, out); }
void (*xDlSym(sqlite3_vfs *, void *h, const char *sym))(void) { return g_base->xDlSym(g_base, h, sym); }
void xDlClose(sqlite3_vfs *, void *h) { g_base->xDlClose(g_base, h); }
int xRandomness(sqlite3_vfs *, int n, char *out) { return g_base->xRandomness(g_base, n, out); }
int xSleep(sqlite3_vfs *, int us) { return g_base->xSleep(g_base, us); }
int xCurrentTime(sqlite3_vfs *, double *out) { return g_base->xCurrentTime(g_base, out); }
int xGetLastError(sqlite3_vfs *, int n, char *out) { return g_base->xGetLastError(g_base, n, out); }
int xCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return g_base->xCurrentTimeInt64(g_base, out); }

} // namespace

void install()
{
    // A second run would find this layer as the default and make it forward to itself without end.
    if (g_base)
        return;
    g_base = sqlite3_vfs_find(nullptr);
    g_methods = sqlite3_io_methods{3,         xClose,    xRead,        xWrite,       xTruncate, xSync,
                                   xFileSize, xLock,     xUnlock,      xCheckReservedLock,
                                   xFileControl, xSectorSize, xDeviceCharacteristics,
                                   xShmMap,   xShmLock,  xShmBarrier,  xShmUnmap,    xFetch,    xUnfetch};
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes per file: with a 24-byte File and a real file of 120, it is
    // 144.
    g_vfs.szOsFile = int(sizeof(File)) + g_base->szOsFile;
    g_vfs.mxPathname = g_base->mxPathname;
    g_vfs.zName = "jixun-full-disk";
    g_vfs.xOpen = xOpen;
    g_vfs.xDelete = xDelete;
    g_vfs.xAccess = xAccess;
    g_vfs.xFullPathname = xFullPathname;
    g_vfs.xDlOpen = xDlOpen;
    g_vfs.xDlError = xDlError;
    g_vfs.xDlSym = xDlSym;
    g_vfs.xDlClose = xDlClose;
    g_vfs.xRandomness = xRandomness;
    g_vfs.xSleep = xSleep;
    g_vfs.xCurrentTime = xCurrentTime;
    g_vfs.xGetLastError = xGetLastError;
    g_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    // The 1 makes it the default, so connections that name no vfs get it from here on.
    sqlite3_vfs_register(&g_vfs, 1);
}

// Clearing the switch does not free the disk while the followed flag file exists.
void setFull(bool full) { g_full = full; }
bool isFull() { return full(); }
// The path is copied and must not be null; an empty one stops the lookup.
void followFlagFile(const char *path) { g_flagFile = path; }

void resetCommits()
{
    std::lock_guard lock(g_commitsMutex);
    g_commits = {};
    g_pagesSinceCommit = 0;
}

Commits commits()
{
    // Copied under the lock, so the three figures belong to the same moment.
    std::lock_guard lock(g_commitsMutex);
    return g_commits;
}

} // namespace fulldisk
