/*
 * Runs the two whole jobs on the chat history: exporting and uploading it, and finding,
 * downloading and importing the latest backup. Both claim one shared slot before doing anything
 * else, so a backup and a restore exclude each other as well as themselves. IMBackupService does
 * the file and table work and ApiClient the requests. A restore ends by reopening the user's
 * database and reloading the stores from it, in that order. Exceptions inside either job are
 * caught and logged, and become an empty address or a failure reason.
 */
#include "core/backup/chat_backup_service.h"

#include "core/api/api_client.h"
#include "core/auth/auth_store.h"
#include "core/backup/im_backup_service.h"
#include "core/db/db_helper.h"
#include "core/store/chat_store.h"
#include "core/store/store_hooks.h"

#include <QDebug>
#include <QFile>

namespace {

ChatBackupService::Job g_running = ChatBackupService::Job::None;

// Holds the one slot for a job until it ends, however it ends.
class JobSlot
{
public:
    // Set before the body runs, so it records whether the slot was free before this job claimed
    // it.
    explicit JobSlot(ChatBackupService::Job job) : m_taken(g_running == ChatBackupService::Job::None)
    {
        if (m_taken)
            g_running = job;
    }
    ~JobSlot()
    {
        // A refused job's slot is destroyed too; clearing without this test would free the slot
        // under the job still running.
        if (m_taken)
            g_running = ChatBackupService::Job::None;
    }
    JobSlot(const JobSlot &) = delete;
    JobSlot &operator=(const JobSlot &) = delete;
    bool taken() const { return m_taken; }

private:
    bool m_taken;
};

} // namespace

ChatBackupService::Job ChatBackupService::running() { return g_running; }

// Empty for a failed reply as well as for a good one without an address, so latestBackup() looks
// at isOk() again to tell NoBackup from Network.
std::optional<QString> ChatBackupService::backupUrlOf(const ApiResponse &reply)
{
    if (!reply.isOk() || !reply.body.contains("data") || reply.body["data"].is_null())
        return std::nullopt;
    const QString url = json::str(reply.body["data"], "backupUrl");
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<std::optional<QString>> ChatBackupService::backup()
{
    // Lives in the coroutine's frame, so the slot stays taken across every co_await below and is
    // released on each way out.
    const JobSlot slot(Job::Backup);
    if (!slot.taken()) {
        qDebug().noquote() << QStringLiteral("❌ 上传备份失败: 已有备份或恢复在进行");
        co_return std::nullopt;
    }
    // Declared outside the try so that the export is removed after a failed upload too.
    std::optional<QString> path;
    std::optional<QString> url;
    try {
        auto exporting = IMBackupService::backupInBackground();
        path = co_await std::move(exporting);
        if (!path)
            throw std::runtime_error("导出备份失败");
        FormData form;
        form.addFile(QStringLiteral("file"), *path, QLatin1String(IMBackupService::kBackupFileName));
        auto task = ApiClient::instance().rawPost(QStringLiteral("/backup/upload"), std::move(form));
        const ApiResponse reply = co_await std::move(task);
        url = backupUrlOf(reply);
        if (!url)
            qDebug().noquote() << QStringLiteral("❌ 上传备份失败: HTTP %1, code %2").arg(reply.status).arg(reply.code());
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 上传备份失败: ") + QString::fromUtf8(e.what());
    }
    // The export holds the whole history: it does not stay on disk.
    if (path)
        QFile::remove(*path);
    co_return url;
}

QCoro::Task<std::optional<QString>> ChatBackupService::getLatestBackupUrl()
{
    auto task = latestBackup();
    co_return (co_await std::move(task)).first;
}

QCoro::Task<std::pair<std::optional<QString>, RestoreFailure>> ChatBackupService::latestBackup()
{
    try {
        auto task = ApiClient::instance().get(QStringLiteral("/backup/latest"));
        const ApiResponse reply = co_await std::move(task);
        if (std::optional<QString> url = backupUrlOf(reply))
            co_return std::pair{std::move(url), RestoreFailure::None};
        // A reply that went through but names no backup: there is none.
        co_return std::pair{std::optional<QString>(), reply.isOk() ? RestoreFailure::NoBackup : RestoreFailure::Network};
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 获取最新备份失败: ") + QString::fromUtf8(e.what());
    }
    co_return std::pair{std::optional<QString>(), RestoreFailure::Network};
}

// Each reload is awaited before the next starts; a hook that is not set is skipped.
QCoro::Task<void> ChatBackupService::reloadStores()
{
    auto chats = ChatStore::instance().reloadFromDatabase();
    co_await std::move(chats);
    if (StoreHooks::friends) {
        auto friends = StoreHooks::friends->preload();
        co_await std::move(friends);
    }
    if (StoreHooks::groups) {
        auto groups = StoreHooks::groups->preload();
        co_await std::move(groups);
    }
}

QCoro::Task<bool> ChatBackupService::restore()
{
    auto task = restoreWhy();
    co_return co_await std::move(task) == RestoreFailure::None;
}

QCoro::Task<RestoreFailure> ChatBackupService::restoreWhy()
{
    const JobSlot slot(Job::Restore);
    if (!slot.taken()) {
        qDebug().noquote() << QStringLiteral("❌ 恢复失败: 已有备份或恢复在进行");
        co_return RestoreFailure::Busy;
    }
    try {
        // Taken before the first wait: the user may change during each one, so this uid is
        // compared again after both.
        const qint64 uid = AuthStore::instance().uid();
        auto latest = latestBackup();
        const std::pair<std::optional<QString>, RestoreFailure> found = co_await std::move(latest);
        // Tested before the result, so a sign-out during the request answers SignedOut rather than
        // Network or NoBackup.
        if (!AuthStore::instance().stillSignedIn(uid))
            co_return RestoreFailure::SignedOut;
        if (!found.first)
            co_return found.second;
        auto restoring = IMBackupService::restoreFromUrlWhy(*found.first, uid);
        const RestoreFailure failure = co_await std::move(restoring);
        if (!AuthStore::instance().stillSignedIn(uid))
            co_return RestoreFailure::SignedOut;
        if (failure != RestoreFailure::None)
            co_return failure;
        // No wait lies between the last sign-in check and this call, and the stores must not
        // reload before it.
        DBHelper::instance().switchUser(uid);
        auto reload = reloadStores();
        co_await std::move(reload);
        co_return RestoreFailure::None;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 恢复失败: ") + QString::fromUtf8(e.what());
    }
    // Reached after an exception, including one from reopening the database or reloading the
    // stores.
    co_return RestoreFailure::Storage;
}
