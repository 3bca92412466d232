#pragma once
#include "core/backup/restore_failure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <utility>

struct ApiResponse;

// Stores the chat history backup on the server and brings the latest one back, stores
// included. Answers null or false on failure (logged); never raises. Backup addresses
// are capabilities and are never logged. One backup or restore runs at a time: a second
// one asked meanwhile fails at once without a request (two restores writing the same
// tables would leave a mix of both).
class ChatBackupService
{
public:
    ChatBackupService() = delete;

    enum class Job { None, Backup, Restore };
    // The backup or restore under way, if any.
    static Job running();

    // Uploads a fresh export; the stored backup's address.
    static QCoro::Task<std::optional<QString>> backup();
    static QCoro::Task<std::optional<QString>> getLatestBackupUrl();
    // Restores the latest backup, reopens the database and reloads the stores.
    static QCoro::Task<bool> restore();
    // The same, answering why it did not restore (None when it did).
    static QCoro::Task<RestoreFailure> restoreWhy();
    // The latest backup's address, or why there is none to restore (NoBackup, Network).
    static QCoro::Task<std::pair<std::optional<QString>, RestoreFailure>> latestBackup();
    // Reloads the stores from the restored database, in the order chats, friends, groups.
    static QCoro::Task<void> reloadStores();

private:
    static std::optional<QString> backupUrlOf(const ApiResponse &reply);
};
