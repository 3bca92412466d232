#pragma once
#include "core/backup/restore_failure.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Turns the signed-in user's five local tables into one JSON file and back. Every
// operation answers null or false on failure and logs it; none raises.
class IMBackupService
{
public:
    IMBackupService() = delete;

    // The members of the backup file, in file order, with the table each one holds.
    struct Section {
        const char *member;
        const char *table;
    };
    static const Section kSections[5];
    static constexpr const char *kBackupFileName = "im_backup.json";
    static constexpr const char *kRestoreFileName = "restore.json";

    // {"conversation": [...], "messages": [...], "friends": [...], "groups": [...],
    //  "members": [...]}, one object per row with one member per column.
    static Json exportJson();
    // Writes the export to the private temporary folder as "im_backup.json" (0600,
    // replacing an older one) and answers its path. Written row by row: the same bytes as
    // the compact text of exportJson(), without holding the history in memory.
    static std::optional<QString> backup();
    // The same, read and written on a worker thread with a connection of its own.
    static QCoro::Task<std::optional<QString>> backupInBackground();
    // Downloads an http(s) backup (without the bearer token, at most 512 MiB) to
    // "restore.json", restores it and removes the file. `forUid` is the user who asked
    // (0: the one signed in now): false when another user is signed in by then.
    static QCoro::Task<bool> restoreFromUrl(QString url, qint64 forUid = 0);
    // The same, answering why it did not restore (None when it did).
    static QCoro::Task<RestoreFailure> restoreFromUrlWhy(QString url, qint64 forUid = 0);
    // Replaces the five tables with the file's content in one transaction. The file is
    // read as a stream: a first pass checks it (a missing member, a row that is not an
    // object, a key that is not a column of its table, too deep or too large) before any
    // row is touched; then the rows are inserted in batches, and a row the table refuses
    // rolls everything back. Memory stays bounded whatever the file's size.
    static bool restoreFromFile(const QString &path);
    // The same on a worker thread with a connection of its own, still one transaction;
    // received frames wait until it is done.
    static QCoro::Task<bool> restoreFromFileInBackground(QString path);
    // The same, answering why it did not restore: an unreadable file, or a write refused.
    static QCoro::Task<RestoreFailure> restoreFromFileInBackgroundWhy(QString path);

    // The private temporary folder ("" when it cannot be made private).
    static QString temporaryDir();
};
