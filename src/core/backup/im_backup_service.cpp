#include "core/backup/im_backup_service.h"

#include "core/auth/session_uid.h"
#include "core/backup/backup_file_reader.h"
#include "core/db/db_helper.h"
#include "core/db/worker_connection.h"
#include "core/store/chat_store_hold.h"
#include "core/db/sql_values.h"
#include "core/media/message_files.h"
#include "core/media/plain_http.h"
#include "utils/private_dir.h"
#include "utils/private_file.h"
#include "utils/background_pool.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QDebug>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <memory>
#include <map>

const IMBackupService::Section IMBackupService::kSections[5] = {
    {"conversation", "im_conversation_local"}, {"messages", "im_message_local"}, {"friends", "im_friend_local"},
    {"groups", "im_group_local"},              {"members", "im_group_member_local"},
};

namespace {

constexpr int kDownloadTimeoutMs = 300000;
constexpr int kSqliteConstraint = 19, kSqliteMismatch = 20; // primary result codes

QSqlQuery execOrThrow(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(("[DB] " + sql + ": " + q.lastError().text()).toStdString());
    return q;
}

// The table's columns as the database declares them.
QStringList columnsOf(QSqlDatabase db, const QString &table)
{
    QSqlQuery q = execOrThrow(db, QStringLiteral("PRAGMA table_info(%1)").arg(table));
    QStringList columns;
    while (q.next())
        columns.append(q.value(1).toString());
    if (columns.isEmpty())
        throw DbError(("no such table: " + table).toStdString());
    return columns;
}

QString quoted(const QString &column) { return u'"' + QString(column).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// Where this machine keeps a message's file never goes into a backup, nor comes back from one.
void stripLocalPath(const QString &table, Json &row)
{
    if (table != QLatin1String("im_message_local") || !row.is_object())
        return;
    const auto it = row.find("payload");
    if (it != row.end() && it->is_string())
        *it = json::toStd(MessageFiles::stripText(json::toQString(it->get_ref<const std::string &>())));
}

// Writes the export to the private temporary folder as compact JSON text, row by row:
// the same bytes as dumping exportJson(), without ever holding the whole history. Its
// path, or throws.
QString writeExport(QSqlDatabase db)
{
    const QString dir = IMBackupService::temporaryDir();
    if (dir.isEmpty())
        throw std::runtime_error("临时目录不可用");
    const QString path = dir + u'/' + QLatin1String(IMBackupService::kBackupFileName);
    privatefile::Writer out(path);
    QString error;
    if (!out.open(&error))
        throw std::runtime_error(error.toStdString());
    out.append('{');
    bool firstSection = true;
    for (const IMBackupService::Section &s : IMBackupService::kSections) {
        if (!std::exchange(firstSection, false))
            out.append(',');
        out.append('"' + QByteArray(s.member) + "\":[");
        QSqlQuery q = execOrThrow(db, QStringLiteral("SELECT * FROM %1").arg(QLatin1String(s.table)));
        bool firstRow = true;
        while (q.next()) {
            if (!std::exchange(firstRow, false))
                out.append(',');
            Json row = sqlvalues::rowToJson(q);
            stripLocalPath(QLatin1String(s.table), row);
            out.append(json::dump(row));
        }
        out.append(']');
    }
    out.append('}');
    if (!out.commit(&error))
        throw std::runtime_error(error.toStdString());
    return path;
}

// The sections of a backup file with the columns their tables have in `db`.
std::vector<BackupFileReader::Section> sectionsOf(QSqlDatabase db)
{
    std::vector<BackupFileReader::Section> out;
    for (const IMBackupService::Section &s : IMBackupService::kSections) {
        const QStringList columns = columnsOf(db, QLatin1String(s.table));
        out.push_back({s.member, QLatin1String(s.table), QSet<QString>(columns.begin(), columns.end())});
    }
    return out;
}

// Inserts rows of a backup into one table, each statement prepared once.
class TableRows
{
public:
    TableRows(QSqlDatabase db, const BackupFileReader::Section &section) : m_db(db), m_section(section) {}

    void insert(const Json &row)
    {
        const QString &table = m_section.table;
        // Keys become column names: only the table's own columns are accepted, and every
        // value is bound, so a crafted file cannot change the statement.
        if (!row.is_object())
            throw std::runtime_error(("备份行不是对象: " + table).toStdString());
        QStringList names;
        QVariantList values;
        const bool messages = table == QLatin1String("im_message_local");
        for (auto it = row.begin(); it != row.end(); ++it) {
            const QString key = json::toQString(it.key());
            if (!m_section.columns.contains(key))
                throw std::runtime_error(("未知字段: " + table).toStdString());
            names.append(quoted(key));
            if (messages && key == QLatin1String("payload") && it.value().is_string())
                values.append(restoredPayload(row, json::toQString(it.value().get_ref<const std::string &>())));
            else
                values.append(sqlvalues::fromJson(it.value()));
        }
        if (names.isEmpty())
            throw std::runtime_error(("备份行为空: " + table).toStdString());
        // Rows of one table usually share their keys.
        const QString columns = names.join(u',');
        std::unique_ptr<QSqlQuery> &q = m_statements[columns];
        if (!q) {
            QStringList marks;
            marks.fill(QStringLiteral("?"), names.size());
            const QString sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)").arg(table, columns, marks.join(u','));
            q = std::make_unique<QSqlQuery>(m_db);
            if (!q->prepare(sql))
                throw DbError(("[DB] " + sql + ": " + q->lastError().text()).toStdString());
        }
        for (int i = 0; i < values.size(); ++i)
            q->bindValue(i, values[i]);
        if (!q->exec()) {
            // A row the table's rules refuse is the file's fault; anything else the disk's.
            const int code = q->lastError().nativeErrorCode().toInt() & 0xFF;
            const std::string what = ("[DB] " + table + ": " + q->lastError().text()).toStdString();
            if (code == kSqliteConstraint || code == kSqliteMismatch)
                throw std::runtime_error(what);
            throw DbError(what);
        }
    }

private:
    // A message's payload as this machine keeps it: the backup's remembered path goes; a
    // file message finds the file it left in our download folder again by its name and
    // size, so that it shows "已下载" and a new download makes no second copy.
    static QString restoredPayload(const Json &row, const QString &payload)
    {
        const QString stripped = MessageFiles::stripText(payload);
        if (json::str(row, "msg_type") != QLatin1String("file"))
            return stripped;
        const std::optional<Json> parsed = json::parse(stripped);
        if (!parsed || !parsed->is_object())
            return stripped;
        const QString held = MessageFiles::findInFolder(json::str(*parsed, "name"), json::int64(*parsed, "size"));
        return held.isEmpty() ? stripped : MessageFiles::withPath(stripped, held);
    }

    QSqlDatabase m_db;
    const BackupFileReader::Section &m_section;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;
};

// Deletes the five tables' rows and inserts the checked file's, batch by batch, inside
// the caller's transaction.
void replaceTables(QSqlDatabase db, BackupFileReader &file)
{
    for (const IMBackupService::Section &s : IMBackupService::kSections)
        execOrThrow(db, QStringLiteral("DELETE FROM %1").arg(QLatin1String(s.table)));
    for (size_t i = 0; i < file.sections().size(); ++i) {
        TableRows table(db, file.sections()[i]);
        file.rows(int(i), [&table](std::vector<Json> &batch) {
            for (const Json &row : batch)
                table.insert(row);
        });
    }
}

// The database file of the signed-in user, for a worker's own connection.
QString databaseFile() { return DBHelper::instance().isOpen() ? DBHelper::instance().database().databaseName() : QString(); }

} // namespace

QString IMBackupService::temporaryDir() { return privatedir::temporary(); }

Json IMBackupService::exportJson()
{
    Json out = Json::object();
    for (const Section &s : kSections) {
        Json rows = Json::array();
        QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(s.table)), {});
        while (q.next()) {
            rows.push_back(sqlvalues::rowToJson(q));
            stripLocalPath(QLatin1String(s.table), rows.back());
        }
        out[s.member] = std::move(rows);
    }
    return out;
}

std::optional<QString> IMBackupService::backup()
{
    try {
        DBHelper::instance().ensureDatabase();
        return writeExport(DBHelper::instance().database());
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 备份导出失败: ") + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> IMBackupService::backupInBackground()
{
    QString file;
    try {
        DBHelper::instance().ensureDatabase();
        file = databaseFile();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 备份导出失败: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
    // Read on a connection of its own, in one read transaction: a consistent copy while
    // the window goes on storing messages.
    QFuture<QString> work = QtConcurrent::run(backgroundPool(), [file]() -> QString {
        try {
            WorkerConnection c(file);
            if (!c.isOpen())
                throw DbError(c.error().toStdString());
            QSqlDatabase db = c.database();
            execOrThrow(db, QStringLiteral("BEGIN"));
            const QString path = writeExport(db);
            execOrThrow(db, QStringLiteral("COMMIT"));
            return path;
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("❌ 备份导出失败: ") + QString::fromUtf8(e.what());
        }
        return QString();
    });
    const QString path = co_await work;
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<bool> IMBackupService::restoreFromUrl(QString url, qint64 forUid)
{
    auto task = restoreFromUrlWhy(std::move(url), forUid);
    co_return co_await std::move(task) == RestoreFailure::None;
}

namespace {

RestoreFailure failureOf(const plainhttp::DownloadResult &r)
{
    switch (r.status) {
    case plainhttp::DownloadStatus::BadUrl:
    case plainhttp::DownloadStatus::TooLarge: return RestoreFailure::BadFile;
    case plainhttp::DownloadStatus::WriteError:
    case plainhttp::DownloadStatus::NotWritable:
    case plainhttp::DownloadStatus::NoSpace: return RestoreFailure::Storage;
    default: return RestoreFailure::Network;
    }
}

// A failure with its reason for the user; the log gets the details.
struct RestoreError : std::runtime_error
{
    RestoreError(RestoreFailure f, const std::string &what) : std::runtime_error(what), failure(f) {}
    RestoreFailure failure;
};

} // namespace

QCoro::Task<RestoreFailure> IMBackupService::restoreFromUrlWhy(QString url, qint64 forUid)
{
    if (forUid == 0)
        forUid = sessionuid::current();
    QString path;
    RestoreFailure failure = RestoreFailure::BadFile;
    try {
        // The address is a capability: it is never logged, and only http(s) is fetched.
        if (!plainhttp::isHttpUrl(url))
            throw RestoreError(RestoreFailure::BadFile, "不支持的备份地址");
        if (!sessionuid::stillCurrent(forUid))
            throw RestoreError(RestoreFailure::SignedOut, "用户已切换");
        const QString dir = temporaryDir();
        if (dir.isEmpty())
            throw RestoreError(RestoreFailure::Storage, "临时目录不可用");
        path = dir + u'/' + QLatin1String(kRestoreFileName);
        plainhttp::DownloadOptions options;
        options.maxBytes = plainhttp::kMaxBackupBytes;
        options.totalTimeoutMs = kDownloadTimeoutMs;
        auto task = plainhttp::download(QUrl(url), path, options);
        const plainhttp::DownloadResult r = co_await std::move(task);
        if (!r.ok())
            throw RestoreError(failureOf(r), r.error.toStdString());
        // The download may outlive the sign-in that asked for it: another user's tables
        // are never replaced with this backup.
        if (!sessionuid::stillCurrent(forUid))
            throw RestoreError(RestoreFailure::SignedOut, "用户已切换");
        auto restoring = restoreFromFileInBackgroundWhy(path);
        failure = co_await std::move(restoring);
        QFile::remove(path);
        co_return failure;
    } catch (const RestoreError &e) {
        failure = e.failure;
        qDebug().noquote() << QStringLiteral("在线恢复异常: ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("在线恢复异常: ") + QString::fromUtf8(e.what());
    }
    if (!path.isEmpty())
        QFile::remove(path);
    co_return failure;
}

bool IMBackupService::restoreFromFile(const QString &path)
{
    if (sessionuid::current() < 1)
        return false;
    try {
        QSqlDatabase db = DBHelper::instance().ensureDatabase();
        BackupFileReader file(path, sectionsOf(db));
        file.check();
        DBHelper::instance().withLock([&] { replaceTables(db, file); });
        return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("恢复异常: ") + QString::fromUtf8(e.what());
    }
    return false;
}

QCoro::Task<bool> IMBackupService::restoreFromFileInBackground(QString path)
{
    auto task = restoreFromFileInBackgroundWhy(std::move(path));
    co_return co_await std::move(task) == RestoreFailure::None;
}

QCoro::Task<RestoreFailure> IMBackupService::restoreFromFileInBackgroundWhy(QString path)
{
    if (sessionuid::current() < 1)
        co_return RestoreFailure::SignedOut;
    QString file;
    try {
        DBHelper::instance().ensureDatabase();
        file = databaseFile();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("恢复异常: ") + QString::fromUtf8(e.what());
        co_return RestoreFailure::Storage;
    }
    // Received frames wait meanwhile: their writes would only wait for the restore's lock.
    ChatStoreHold hold;
    QFuture<RestoreFailure> work = QtConcurrent::run(backgroundPool(), [path, file] {
        try {
            WorkerConnection c(file);
            if (!c.isOpen())
                throw DbError(c.error().toStdString());
            QSqlDatabase db = c.database();
            // The whole file is checked before the write lock is taken.
            BackupFileReader backup(path, sectionsOf(db));
            backup.check();
            // One transaction, as on the window's connection: all five tables or none.
            execOrThrow(db, QStringLiteral("BEGIN IMMEDIATE"));
            try {
                replaceTables(db, backup);
                execOrThrow(db, QStringLiteral("COMMIT"));
            } catch (...) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                throw;
            }
            return RestoreFailure::None;
        } catch (const DbError &e) {
            // The database refused: a full disk, a locked or unwritable file.
            qDebug().noquote() << QStringLiteral("恢复异常: ") + QString::fromUtf8(e.what());
            return RestoreFailure::Storage;
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("恢复异常: ") + QString::fromUtf8(e.what());
        }
        return RestoreFailure::BadFile;
    });
    co_return co_await work;
}
